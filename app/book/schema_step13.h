// The change log's step that keeps the rows a command inserted by their keys (book.h lists
// every step in order), in a file of its own.
#pragma once

namespace tarvo::app {

// The rows a change set inserted, kept by their keys and a fingerprint of what they held
// (app/book/inserted_rows.h) rather than value by value in `changes`: the undo of an insert
// is a delete by key. A set written before this step keeps every row in `changes`, and is
// undone from there as it always was.
inline constexpr const char* kSchemaStepInsertedKeys = R"sql(
ALTER TABLE change_sets ADD COLUMN inserted BLOB;  -- inserted_rows.h; NULL: none
)sql";

}  // namespace tarvo::app

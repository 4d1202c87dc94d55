// The change set of a close and of its reopen, written without watching each row.
//
// A close changes a row or two of every loan it posts, and keeps every figure before and after
// in its own rows (close_loans: the last interest date; close_ledger: amortizado and the
// balance), which stay in the book for as long as the close does, reopened or not: no loan
// with a close is deleted or renamed. Its change set therefore keeps no rows of its own, only
// the close they are read from: its changes are the text "close N", N its id in closes. The
// rows are then what the session would have kept (change_log.h), in key order:
//   - a loans row for each loan whose amortizado or f_ult_int the close changed, with the
//     columns that changed;
//   - a balances row for each balance the close changed.
// A reopen's set names the same close, and its rows are those rows turned round: the reopen
// is refused unless each still holds what the close left, and it puts back each figure
// before. So the change set of a close at a million loans is a few bytes, and neither the
// close nor the reopen keeps a first image of every row in memory.
//
// The change sets of books written before keep their rows as the session wrote them; a
// session's changeset begins with 'T', never with "close ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/book/change_log.h"
#include "app/book/sqlite_db.h"

struct sqlite3_value;

namespace tarvo::app {

// Writes the change set of a close (command "close") or of its reopen ("reopen") of the
// close `close`, whose rows are in; nothing when it changed no row. Throws DbError.
ChangeSetWritten write_close_change_set(Db& db, std::string_view command, std::int64_t close,
                                        std::string_view summary);

// The close a change set's stored changes name; none: the rows are the session's.
std::optional<std::int64_t> close_of_change_set(std::span<const std::uint8_t> changes);

// Calls f with each row the close changed (reopen: put back), in the order above.
void for_each_close_row(Db& db, std::int64_t close, bool reopen,
                        const std::function<void(const ChangedRow&)>& f);

// Of the change log itself (change_log.cpp): a row of change_sets (inserted empty: NULL, no
// rows kept by their keys), and a value as the log writes it as JSON.
std::int64_t insert_change_set(Db& db, std::string_view command, std::string_view summary,
                               std::size_t rows, std::int64_t undoes,
                               std::span<const std::uint8_t> changes,
                               std::span<const std::uint8_t> inserted = {});
void append_log_value(std::string& out, sqlite3_value* v);
// A column of a row as the log writes it: `"column":value`, after a comma unless the first.
void append_log_column(std::string& obj, std::string_view column, sqlite3_value* v);

}  // namespace tarvo::app

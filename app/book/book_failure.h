// The words of a failure of SQLite on a book, the same whichever command meets it: what
// open_book() returns and what the edge of every command (app/book_guard.h) turns a
// DbError into.
#pragma once

#include <string>

#include "app/book/sqlite_db.h"
#include "app/result.h"

namespace tarvo::app {

// Whether a failure of SQLite is one of the environment (disk full, read-only, locked, I/O),
// not of what the book or the input holds.
bool book_failed(const DbError& e);
// The one failure of every command for SQLite failing on the book at path: "PATH: " and what
// failed, with what to do where there is something ("another tarvo command is writing the
// book; try again (...)", "the book cannot be written, it is read-only (...): give write
// access ...", "its journal PATH-journal cannot be made (...): ...", "its file is damaged
// (...): put back a copy ...", or SQLite's message). A failure of the environment (exit 1)
// when book_failed, else bad input (exit 2: the book holds what SQLite refuses). Whichever
// command meets the same failure, its words are these.
Failure book_failure(const std::string& path, const DbError& e);

}  // namespace tarvo::app

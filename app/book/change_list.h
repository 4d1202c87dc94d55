// tarvo log: the change sets of a book, latest last: when, which command, what it did and how
// many rows it changed; verbose, each row before and after.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

struct ChangeLogOptions {
  std::string book;
  std::optional<std::string> loan;   // only the change sets that changed this loan's rows
  std::optional<std::string> since;  // 'YYYY-MM-DD': only those written that day or later
  bool verbose = false;              // the rows, one a line, instead of the sets
  Format format = Format::table;
};

// The rows of one change set, one line each: "TABLE KEY: BEFORE -> AFTER" (none: "-"), as the
// -v of the command that wrote it lists them. Throws DbError.
std::vector<std::string> changed_row_lines(Db& db, std::int64_t set);

// SQLite failing throws DbError, for the command's edge (app/book_guard.h).
Result<void> show_change_log(const ChangeLogOptions& o, Output& out);

}  // namespace tarvo::app

// tarvo diff: what a period's last run changed against the run it replaced, row by row, as a
// table, CSV or JSON (diff_last_run in app/month/run_history.h finds the changes).
#pragma once

#include <string>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

struct DiffOptions {
  std::string book, period;
  Format format = Format::table;
};

// Bad input for a period the book does not hold or that has no run. SQLite failing throws
// DbError, for the command's edge (app/book_guard.h).
Result<void> show_diff(const DiffOptions& o, Output& out);

}  // namespace tarvo::app

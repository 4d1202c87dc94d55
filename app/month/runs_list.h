// tarvo runs: the history of runs that wrote into a book, oldest first, as a table, CSV or
// JSON (app/month/run_history.h reads it).
#pragma once

#include <string>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

struct RunsOptions {
  std::string book, period;  // period empty: the runs of every period
  Format format = Format::table;
};

// SQLite failing throws DbError, for the command's edge (app/book_guard.h).
Result<void> show_runs(const RunsOptions& o, Output& out);

}  // namespace tarvo::app

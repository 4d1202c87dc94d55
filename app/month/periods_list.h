// tarvo periods: the book's periods, by id, with their state (open or closed), the time
// of their last run and of their close, and the loans and rows of the last run. The table form also
// shows, for a person, the rows of each period's last run and their total, exact to the cent
// (app/show/money.h); the CSV stays the periods table itself, so that it imports into another book.
#pragma once

#include <string>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

struct PeriodsOptions {
  std::string book;
  Format format = Format::table;
};

// SQLite failing throws DbError, for the command's edge (app/book_guard.h).
Result<void> show_periods(const PeriodsOptions& o, Output& out);

}  // namespace tarvo::app

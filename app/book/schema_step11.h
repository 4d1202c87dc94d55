// Schema step 11 of the book (app/book/book.h lists the steps in order), in a file of its own
// so that book.h stays readable.
#pragma once

namespace tarvo::app {

// Step 11: the loans that `tarvo delete BOOK loans KEY --retire-from PERIOD` keeps out of a
// period's run and every later one's, while their inputs and the closed history that names
// them stay. One row a loan, keyed by it with no rowid: a loan is retired once, and the run
// looks a loan up by its key. A later period is one that ends later (last_day, then id), as
// the periods of a payroll type follow each other.
inline constexpr const char* kSchemaStep11 = R"sql(
-- A loan left out of the runs of from_period and of every period after it.
CREATE TABLE retired_loans (
  loan         TEXT NOT NULL PRIMARY KEY REFERENCES loans(loan),
  from_period  TEXT NOT NULL REFERENCES periods(id),
  retired_at   TEXT NOT NULL   -- UTC, 'YYYY-MM-DDTHH:MM:SSZ'
) STRICT, WITHOUT ROWID;
)sql";

}  // namespace tarvo::app

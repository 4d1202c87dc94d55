// Retiring loans: `tarvo delete BOOK loans KEY... --retire-from PERIOD` keeps each loan out of
// the runs of PERIOD and of every later period, where a delete would lose the closed history
// that names it. The loan's inputs (its row, schedule, balances) and that history stay as they
// are; the book only records the retirement (retired_loans, schema step 11).
//
// Periods follow each other by (last_day, id), as the periods of a payroll type do
// (period_closed.h): a loan retired from P is left out of P and of every period that ends
// after it. PERIOD must be a period of the loan's own payroll type, the only periods it is run
// in. What a retirement changes:
//   - the rows the runs of open periods from PERIOD on hold for the loan (run_row_tables.h)
//     are dropped: those runs are no longer true, and each such period is to be run again;
//   - nothing else: the rows of earlier periods, open or closed, stay.
// It is refused, with the book unchanged, when a closed period at or after PERIOD holds the
// loan's results or run (its papers must keep saying what they said), when the loan is unknown
// or retired already, and when PERIOD is no period of the book or of the loan's payroll type.
// Like every change of the inputs it is one change set (change_log.h): `tarvo undo` gives the
// loan back to its periods and the dropped rows back to their runs.
//
// Worked example: periods P1 (January, closed, holding loan A-1's results), P2 (February, run,
// open) and P3 (March). Retiring A-1 from P2 drops its 2 results, 1 outcome and 1 call of P2's
// run, and the runs of P2 and P3 leave it out; retiring it from P1 is refused, since P1 is
// closed and holds its results, and the refusal names P2, the first period after P1.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/delete_rows.h"
#include "app/book/sqlite_db.h"
#include "app/result.h"

namespace tarvo::app {

// A loan's retirement as the book records it.
struct Retired {
  std::string from_period, retired_at;
};

// The one rule of which loans a period's runs leave out: those retired from that period or
// from one before it. A query of those retirements, as rows (loan, from_period, retired_at),
// for the period whose id is bound to parameter ?period_param; every question of a loan
// retired for a period (below, and the run's walk of the loans) is asked of it.
std::string retirements_in_force(int period_param);

// The loan's retirement in force for `period` (from that period or an earlier one), or nullopt:
// the loan is run there. Throws DbError.
std::optional<Retired> retired_in(Db& db, std::string_view loan, std::string_view period);

// How many loans of payroll type `type` the runs of `period` leave out as retired: read from
// the retirements, whatever the number of loans. Throws DbError.
std::size_t retired_count(Db& db, std::string_view type, std::string_view period);

// What a retirement did (or, dry, would do): the loans retired and the rows of open runs
// dropped, table by table (deletion_words says them; empty when none).
struct Retirement {
  std::size_t loans = 0;
  Deletion dropped;
  std::vector<std::string> periods;  // the open periods whose runs lost rows, in order
};

// "2 loans from period \"P2\" on, dropping their rows of open runs: 2 rows of results, ...
// (run period \"P2\" again); their inputs and closed history stay", after "retired ".
std::string retirement_words(const Retirement& r, std::string_view period);

// Retires the loans (each key once) from `period` on, in one transaction logged as one change
// set: all of them or, when one is refused, none (bad input saying which and why). A dry run
// checks and counts the same way and writes nothing. Throws DbError.
Result<Retirement> retire_loans(Db& db, const std::vector<std::string>& loans,
                                const std::string& period, bool dry_run);

}  // namespace tarvo::app

// Closing a payroll period, and undoing the latest close of a payroll type.
//
// Closing makes the host keep MSP:F_Ult_Int current, which the plug-in leaves to it: for each
// loan whose elapsed-day interest was due in the period's last run, the loan's f_ult_int
// moves to the last day that run charged interest for (WorkRecord.FinInt, from the trace),
// so that the next period charges from there and no day is charged twice. Loans that were not
// due keep theirs. The value each loan had is recorded (close_loans), and the period is
// closed: its results are frozen until a reopen. In the same transaction the close posts the
// loan ledger by the book's rule tarvo.ledger (ledger_posting.h): each loan whose installment
// was charged has its balance lowered and amortizado moved to its next entry.
//
// A close is refused, with nothing written, when the period has no run, is already closed,
// has an earlier period of its payroll type (by last_day, then id) still open, or when the
// book no longer holds the inputs its last run computed from. A reopen is refused when the
// period is not closed, when a later period of its payroll type is closed, or when a loan's
// f_ult_int, balance or amortizado was changed by other means since the close; it puts back the
// dates and the ledger the close posted. A reopen runs in one transaction; a close reads under
// a read transaction and writes in one write transaction (close_plan.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "app/month/ledger_posting.h"
#include "app/result.h"

namespace tarvo::app {

struct CloseSummary {
  // The loans called, by the interest method their call ran (the trace's MetodoInt).
  std::size_t moved = 0;          // elapsed-day loans whose f_ult_int moved forward
  std::size_t not_due = 0;        // elapsed-day loans whose interest was not yet due
  std::size_t period_method = 0;  // period-method loans: the close leaves their date alone
  std::size_t no_interest = 0;    // loans whose call reckoned no interest
  LedgerSummary ledger;
};
// What a close did, for a person: "f_ult_int: 2 elapsed-day loans moved forward, 1 not yet
// due keeps its date, 3 period-method loans untouched; ledger: 5 balances lowered, 5 loans
// moved to their next entry, 1 settled" (loans without interest named when there are any).
std::string close_words(const CloseSummary& s);

struct ReopenSummary {
  std::size_t dates = 0;   // loans whose f_ult_int was put back
  std::size_t ledger = 0;  // loans whose balance and amortizado were put back
};
// "f_ult_int put back for 2 loans, ledger for 5".
std::string reopen_words(const ReopenSummary& s);

// A refusal is bad input; a failure of SQLite throws DbError, and a stored value the close
// cannot take BadValue, for the command's edge (app/book_guard.h). Either way nothing is
// written.
//
// The close reads, and works out what it will write, under a read transaction; it then takes
// the write lock only to write that (close_plan.h). When another command wrote the book in
// between, it works it all out again (a few times, then it is refused). between_phases, when
// given, is called each time the close has let go of the book between the two (for tests, to
// write the book from another connection there).
Result<CloseSummary> close_period(Db& db, std::string_view period,
                                  const std::function<void()>& between_phases = {});
Result<ReopenSummary> reopen_period(Db& db, std::string_view period);

}  // namespace tarvo::app

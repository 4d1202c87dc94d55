// Closing a payroll period, and undoing the latest close of a payroll type.
//
// Closing makes the host keep MSP:F_Ult_Int current, which the plug-in leaves to it: for each
// loan whose elapsed-day interest was due in the period's last run, the loan's f_ult_int
// moves to the last day that run charged interest for (WorkRecord.FinInt, from the trace),
// so that the next period charges from there and no day is charged twice. Loans that were not
// due keep theirs. The value each loan had is recorded (close_loans), and the period is
// closed: its results are frozen until a reopen.
//
// A close is refused, with nothing written, when the period has no run, is already closed,
// has an earlier period of its payroll type (by last_day, then id) still open, or when the
// book no longer holds the inputs its last run computed from. A reopen is refused when the
// period is not closed, when a later period of its payroll type is closed, or when a loan's
// f_ult_int was changed by other means since the close. Each runs in one transaction.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "app/result.h"

namespace tarvo::app {

struct CloseSummary {
  std::size_t moved = 0;    // loans whose f_ult_int moved forward
  std::size_t not_due = 0;  // loans called whose interest was not due
};
// What a close did, for a person: "f_ult_int moved forward for 2 loans, 10 not due keep
// theirs".
std::string close_words(const CloseSummary& s);

// A refusal is bad input; a failure of SQLite throws DbError, and a stored value the close
// cannot take BadValue, for the command's edge (app/book_guard.h). Either way nothing is
// written.
Result<CloseSummary> close_period(Db& db, std::string_view period);
Result<std::size_t> reopen_period(Db& db, std::string_view period);  // loans put back

}  // namespace tarvo::app

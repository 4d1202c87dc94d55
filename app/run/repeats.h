// The loans whose month repeats itself: their installment row in this run equals the one of
// the latest closed period of the same payroll type, while their balance and MSP:Amortizado
// are those that period loaded. The plug-in takes the installment from the schedule entry that
// the principal reached selects, so a loan ledger that was not brought in charges the same
// installment again; posting and amortizing principal stay with that ledger, so this is only
// a warning.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

struct Repeats {
  std::string closed_period;       // the latest closed period of the payroll type before
  std::size_t loans = 0;           // how many repeat
  std::vector<std::string> first;  // the first few of them, in loan-key order
};

// The latest closed period of the period's payroll type before it: a close in force, the
// greatest (last_day, id) below the period's; nullopt when there is none. Throws DbError.
std::optional<std::string> closed_period_before(Db& db, const std::string& period);

// For the period's current results and loan outcomes (inside the run's transaction); nullopt
// when no loan repeats or no earlier period of its payroll type is closed. Throws DbError.
std::optional<Repeats> find_repeats(Db& db, const std::string& period, std::size_t named);

// "3 loans charge the installment of closed period 2026-01 again with the same balance and
// amortizado: PR-1, PR-2, PR-3; was the loan ledger brought in?"
std::string repeats_warning(const Repeats& r);

}  // namespace tarvo::app

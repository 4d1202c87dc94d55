// What `tarvo explain` shows of a loan in a stored run that kept no trace of its calls: a run
// of an earlier release. Of each loan's call such a release kept what the book still holds:
// the rows it posted (every release); what the call left in MSP:F_Ult_Int and MSP:Per_I,
// whether the elapsed-day interest was due and the day it was reckoned to, the settings it
// read and the halts answered "go on" (book schema version 2 on); the balance and amortizado
// as loaded (version 3). The explanation shows those, and names what that release did not
// keep, rather than working anything out again:
//
//   loan PR-0006 of employee E-06, period 2026-01 (2026-01-01 to 2026-01-31)
//     as the run of 2026-02-01T09:00:00Z posted it, a run of an earlier release
//     posted C200 555.00 (exactly 555)
//     last interest date   2026-01-15, as the call left it
//     interest period      30 days, as the call left it
//     interest             not due
//     settings read        MSP:TpCalcInt
//     1 halt answered "go on":
//       Prestamo PR-0006 empleado E-06 Intereses No Generados ...
//     not kept by that release:
//       the reason of each concept and the figures it was worked from
//       the records as loaded
//       the settings answered with their default
//       the balance answered and the amortized as loaded
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/run/current_run.h"
#include "app/run/period.h"
#include "app/show/output.h"

namespace tarvo::app {

// What a loan's call left, as the book kept it; version 2 on. Declared apart from
// UntracedCall, so that the optional of it there sees a complete type.
struct UntracedOutcome {
  std::optional<std::string> f_ult_int;  // as the call left it; none: no date
  std::int64_t per_i = 0;
  bool interest_due = false;
  std::optional<std::string> fin_int;  // the day the interest was reckoned to, when due
  std::vector<std::string> settings_read;
  std::optional<double> balance, amortizado;  // as loaded; version 3 on
};

// A loan's call in such a run, as the book keeps it.
struct UntracedCall {
  std::string loan, employee;
  std::vector<std::pair<std::string, double>> rows;  // concept, amount, in posting order
  using Outcome = UntracedOutcome;
  std::optional<Outcome> outcome;
  std::optional<std::vector<std::string>> halts;  // the messages answered "go on"; version 2 on
};

class UntracedRun {
 public:
  UntracedRun(Db& db, const CurrentRun& run, const Period& period);
  // The loans the run called, in its order (loan-key order): those it kept an outcome of, or
  // those its rows name. Throws DbError.
  std::vector<std::string> loans();
  // The loan's call; nullopt when the run did not call it (as far as the book tells).
  std::optional<UntracedCall> call(std::string_view loan);

  std::string text(const UntracedCall& c) const;
  Json json(const UntracedCall& c) const;

 private:
  Db& db_;
  const CurrentRun& run_;
  const Period& period_;
};

}  // namespace tarvo::app

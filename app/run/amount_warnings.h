// The charges of a run that look wrong against the same loan's call in the latest closed
// period of the payroll type before this one (the greatest (last_day, id) with a close in
// force). A warning never changes an amount: it names the loan and the figures, so that the
// clerk looks before posting, and every run gives the same ones, dry or writing; `results`
// and the report give them again from what the book keeps of the run.
//
//   interest_days   the interest charged was reckoned over more than tarvo.warn_interest_days
//                   (2) times the period's days: DiasInt against Dias of the call's trace.
//   amount_jump     a concept's amount is at least tarvo.warn_amount_times (3) times the closed
//                   period's and at least tarvo.warn_amount_more (10.00) more.
//   first_charge    a concept is charged that neither the closed period nor the closed period
//                   before it charged the loan, though both called it: months without it.
//                   One period without, as an elapsed-day interest not yet due, is not told.
//   method_changed  the interest method run (MetodoInt) is not the one the closed period ran.
//
// A loan that the closed period did not call (a new loan, or none closed) is not held against
// anything and gets no warning.
//
// Loan PR-0006 was charged interest 39.00 by the period's days in closed period 2025-12 (31
// days); switched to the elapsed-day method with no last interest date, the run of 2026-01
// reckons 434 days from the day its interest starts and charges 571.00:
//
//   loan PR-0006: interest reckoned over 434 days, more than 2 times the period's 31 days
//   loan PR-0006: concept 0302 charged 571.00 against 39.00 in closed period 2025-12 (14.6 times)
//   loan PR-0007: concept 0303 charged 25.00, none in closed periods 2025-11 and 2025-12
//   loan PR-0006: interest by elapsed days since the last interest date, by period days in
//     closed period 2025-12
//
// By the default thresholds 20.00 after 5.00 warns (4 times, 15.00 more); 12.00 after 3.00
// does not (4 times, but 9.00 more), nor does 40.00 after 39.00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/run/repeats.h"
#include "app/show/output.h"

namespace tarvo::app {

// Each kind of warning, written once: its key (JSON "kind"), the book settings of its
// thresholds ("" for none) and what it tells.
struct AmountCheck {
  std::string_view kind, setting, also, words;
};
inline constexpr AmountCheck kAmountChecks[] = {
    {"interest_days", "tarvo.warn_interest_days", "",
     "interest reckoned over more than this many times the period's days"},
    {"amount_jump", "tarvo.warn_amount_times", "tarvo.warn_amount_more",
     "a concept's amount this many times the closed period's, and at least this much more"},
    {"first_charge", "", "", "a concept charged after two closed periods without it"},
    {"method_changed", "", "", "the interest method is not that of the closed period"},
};

// The thresholds as the book sets them.
struct AmountThresholds {
  double interest_days = 2, amount_times = 3, amount_more = 10;
  static AmountThresholds of(Db& db);  // Throws DbError.
};

// Per concept code, the sum of the loan's rows, in concept order.
using ConceptAmounts = std::vector<std::pair<std::string, double>>;

// One loan's call, as the run made it or the book keeps it.
struct LoanFigures {
  std::string_view loan;
  std::int32_t method = 0;           // MetodoInt: 0 none, 1 period, 2 elapsed
  std::int32_t interest_reason = 0;  // MotivoInt
  double interest_days = 0;          // DiasInt
  std::int32_t period_days = 0;      // Dias
  // For the repeat warning: the balance and MSP:Amortizado as loaded, and the installment's
  // concept code (the first 4 characters of Cpt_Cuota).
  double balance = 0, amortizado = 0;
  std::string_view installment;
  ConceptAmounts amounts;
};

struct AmountWarning {
  std::string loan;
  std::string_view kind;  // of kAmountChecks
  std::string words;      // "loan PR-0006: ..."
};

// The rows of a period summed per loan and concept, walked in loan-key order.
class PeriodAmounts {
 public:
  PeriodAmounts(Db& db, std::string_view period);
  // The amounts of loan (none when it has no rows); loans asked for in key order.
  ConceptAmounts of(std::string_view loan);

 private:
  Stmt q_;
  bool at_ = false;
};

// What a closed period's run left for each loan, walked in loan-key order.
class ClosedCalls {
 public:
  ClosedCalls(Db& db, std::string period);
  struct Call {
    bool called = false, traced = false;
    std::int32_t method = 0;
    std::optional<double> balance, amortizado;
    ConceptAmounts amounts;
  };
  Call of(std::string_view loan);  // loans asked for in key order
  const std::string& period() const { return period_; }

 private:
  std::string period_;
  Stmt q_;
  PeriodAmounts amounts_;
  bool at_ = false;
};

class AmountWarnings {
 public:
  // For a run of period (inside its transaction, if any). Throws DbError.
  AmountWarnings(Db& db, const std::string& period);
  // Each loan of the run, in key order.
  void loan(const LoanFigures& now);
  const std::vector<AmountWarning>& found() const { return found_; }
  // Whether there is a closed period to hold the loans against: none, and loan() finds nothing.
  bool checks() const { return closed_.has_value(); }
  // The loans of the run whose installment repeats the closed period (see repeats.h).
  std::optional<Repeats> repeats(std::size_t named) const;

 private:
  void repeat(const LoanFigures& now, const ClosedCalls::Call& was);

  AmountThresholds limits_;
  std::optional<ClosedCalls> closed_, earlier_;  // the latest closed period, the one before
  std::vector<AmountWarning> found_;
  Repeats repeats_;
};

// The warnings of the period's current run, from the traces and rows the book keeps of it.
// Throws DbError.
std::vector<AmountWarning> stored_amount_warnings(Db& db, const std::string& period);

// [{"loan":"PR-0006","kind":"interest_days","words":"loan PR-0006: ..."}, ...]
Json amount_warnings_json(const std::vector<AmountWarning>& w);

}  // namespace tarvo::app

// What setting the interest method (MSP:TpCalcInt) would do to the loans that read it, told
// before it is set: the rules read a value as the period method only when it is N (as they
// read it: setting_rules.h), as anything else the elapsed-day method. A loan the change moves
// to the elapsed-day method that has no last interest date is charged, by its next run, the
// days from its interest start date (MSP:F_Ini_Int) to the end of that run's period, all at
// once, as the elapsed-day rule does (charge/elapsed_interest.h): a loan that started bearing
// interest 14 months ago is charged 14 months in one period.
//
// The loans that read the setting are the employee's (set for one employee), or those of every
// employee without a row of their own (set for the book). The next run of a loan is that of
// the first period of its payroll type that is not closed. The days are those the rule counts:
// actual days for basis J, 30/360 days otherwise; none when the interest is not yet due then.
//
//   book: L-1 of E1, MEN, no last interest date, interest from 2024-11-13, basis J; the
//         book's method N; period 2026-01 (1 to 31 January) open
//   method_change(db, "", "D")  ->  {to_elapsed true, loans 1, undated 1,
//                                    longest {L-1, 2024-11-13, 2026-01-31, 2026-01, 444}}
//   method_change(db, "", "n")  ->  nullopt (the method stays the period method)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

// The loan of those without a last interest date whose next run reckons the most days.
struct LongestReckoning {
  std::string loan, from, to, period;  // from: the interest start date; to: where it stops
  std::int64_t days = 0;
};

struct MethodChange {
  bool to_elapsed = false;  // the loans move to the elapsed-day method (else the period's)
  std::size_t loans = 0;    // the loans whose method changes
  std::size_t undated = 0;  // of them, those with no last interest date
  std::optional<LongestReckoning> longest;  // to the elapsed-day method only
};

// nullopt when the method changes for no loan (no loan reads the setting, or it reads the
// same method before and after). Throws DbError.
std::optional<MethodChange> method_change(Db& db, std::string_view employee,
                                          std::string_view value);

// One sentence for a person: which loans change method, how many have no last interest date,
// and the most days the next run would reckon for one of them.
std::string method_change_words(const MethodChange& m, std::string_view whom);

}  // namespace tarvo::app

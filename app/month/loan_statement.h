// `tarvo statement`: a loan, or every loan of an employee, across the periods of its payroll
// type, from what the book stored (app/month/statement_rows.h says where each figure comes
// from). One row a loan and period: the period's state, each concept's amount or the reason
// the call kept for not charging it (in the words explain and results use), the ledger before
// and after (balance, amortizado) and the last interest date before and after. Then the totals
// of each concept code over the periods shown.
//
//   loan PR-0001, employee E-01, payroll type MEN
//
//   employee  loan     period   state   installment  interest                     ...
//   E-01      PR-0001  2026-01  closed      1100.00  the interest is not yet due  ...
//   E-01      PR-0001  2026-02  open        1100.00                      12.50    ...
//   E-01      PR-0001  2026-03  never run         -  -                            ...
//
//   totals of loan PR-0001
//   concept  rows   amount
//   C100        2  2200.00
//
// The table groups an employee's loans, each with its totals, and ends with the employee's.
// CSV is the rows only, as results writes them, with each concept's code, amount and reason
// key in columns of their own; JSON is one object: the loans, each with its rows and totals,
// and the totals of them all (each the exact sum of its rows, as the table shows it to the
// cent). Nothing is written to the book.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

struct StatementOptions {
  std::string book;
  std::optional<std::string> loan, employee;  // one of them
  std::optional<std::string> from, to;        // period ids
  Format format = Format::table;
  // The known key that a mistyped one was probably meant to be, or "" (the command's own
  // did-you-mean, app/cli/suggest.h).
  std::function<std::string(std::string_view typed, const std::vector<std::string>& known)> meant;
};

// An unknown loan, employee or period is bad input, naming the one probably meant. Never
// throws.
Result<void> show_statement(const StatementOptions& o, Output& out) noexcept;

}  // namespace tarvo::app

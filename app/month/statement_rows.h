// What `tarvo statement` reads of one loan (app/month/loan_statement.h): for every period of the
// loan's payroll type, in order, what the book keeps of it. Nothing is worked out again: each
// figure is one that the book stored.
//
//   the period's state     closed while a close of it stands, open when its current run is not
//                          closed, never run when it has no stored run
//   each concept           the row its current run posted, matched to the concept by the
//                          reasons of the loan's stored call (as explain matches them); a
//                          concept not charged carries the reason the call kept; a run of an
//                          earlier release kept no reasons, and its rows are matched by the
//                          concept codes of the loan's configuration
//   the ledger             closed: what the close posted (close_ledger), balance and
//                          amortizado before and after; a close that posted nothing for the
//                          loan (an `external` book, a close of an earlier release, a loan
//                          whose installment was not charged): the figures as the run loaded
//                          them, and nothing after; open: as the run loaded them
//   the last interest date closed: the close's move of it (close_loans), or, when the close
//                          left it where it was, the date as loaded both before and after;
//                          open: as the run loaded it
//   the totals             the loan's stored results of the periods shown, by concept code,
//                          each the exact sum of its rows
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/show/money.h"

namespace tarvo::app {

// One concept of a loan in a period: the row posted for it, and the stored call's reason.
struct StatementConcept {
  std::optional<std::string> code;     // the concept code of the row posted; none: not charged
  std::optional<double> amount;        // the amount posted
  std::optional<std::int32_t> reason;  // TARVO_REASON_*; none: the run kept no reasons
};

// One period of the loan's statement.
struct StatementRow {
  std::string employee, loan, period, first_day, last_day;
  std::string state;                 // "open", "closed" or "never run"
  bool called = false;               // the period's current run called the loan
  bool retired = false;              // not called: retired from the period or an earlier one
  std::optional<std::int64_t> rows;  // the rows posted for the loan; none: not called
  std::array<StatementConcept, 3> concepts;  // in the order of kConcepts
  std::optional<double> balance_before, balance_after, amortizado_before, amortizado_after;
  std::optional<std::string> interest_before, interest_after;  // 'YYYY-MM-DD'
};

// The rows of a concept code over the periods shown, and their exact sum.
struct ConceptTotal {
  std::int64_t rows = 0;
  ExactSum amount;
};
using ConceptTotals = std::map<std::string, ConceptTotal, std::less<>>;

struct LoanStatement {
  std::string loan, employee, payroll_type;
  std::vector<StatementRow> rows;
  ConceptTotals totals;
};

// The span of days a statement covers: the periods whose days overlap it (first_day from
// --from's period, last_day from --to's); none: no bound on that side.
struct StatementSpan {
  std::optional<std::string> first_day, last_day;
};

// The statement of the loan, which the book holds; its totals are added to all's as well.
// Throws DbError.
LoanStatement loan_statement(Db& db, const std::string& loan, const StatementSpan& span,
                             ConceptTotals& all);

}  // namespace tarvo::app

// What a book holds that the importer accepts, because the rules allow it, but that silently
// changes the money: the traps an office falls into when it keys a month's data by hand.
//
// Each finding names the table and the key of the rows it is about, what is wrong with them
// and what it does to the money when the period is run:
//
//   loan key longer than the schedule file's key (12 bytes) while the loan has entries: the
//     entries are never found, so no installment is charged;
//   an amortizado that lies less than half a cent beside a running total of the loan's
//     schedule (added in binary, as the walk adds) but on the other side of it: the walk
//     charges another entry than the one it probably means; and schedule entries whose
//     running total does not rise (a principal of 0 or less), at which the walk never stops;
//   loan keys that agree in those 12 bytes: a host's schedule file holds their entries under
//     one key, so one loan's installment can come from the other's entries;
//   a concept code longer than the concept table's (4 bytes): its rows are posted cut, and
//     distinct codes that cut to the same 4 bytes post as one concept, their totals merged;
//   a loan without a balance under its installment concept (cpt_cuota) while it has
//     balances under others: the balance is read as 0 and nothing is charged;
//   tp_int other than A, V or empty, base_int other than J, C or empty (case and all: a
//     lower-case a means no interest, a lower-case j the 360-day year);
//   a setting value the rules do not know ("MSP:TpCalcInt" other than N or D, "MSPDEBUGINT"
//     other than S, N or 0), and a setting name no rule reads;
//   loans of a payroll type that has no period; a period whose last day is before its first;
//     two periods of one payroll type that share days;
//   a loan whose last interest date lies before the close in force left it (closed_rows.h):
//     its closed days are charged again;
//   and what SQLite's integrity_check and foreign_key_check find.
//
//   std::vector<Finding> f = check_book(db, {.file = true});   // throws DbError
//   LoanFindings l = loans_with_findings(db, "MEN", 3);        // the loans of one type
//   if (const char* effect = loan_finding(facts)) l.add(key, effect, 3);   // from a run's rows
#pragma once

#include <compare>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

struct Finding {
  std::string kind;     // a stable name of the trap, e.g. "loan-key-too-long"
  std::string table;    // the table of the rows, "(file)" for damage of the file itself
  std::string key;      // their key, several keys separated by ", "
  std::string problem;  // what is wrong
  std::string effect;   // what it does to the money
  auto operator<=>(const Finding&) const = default;
};

struct CheckOptions {
  // SQLite's integrity_check and foreign_key_check: the whole file is read, which an import
  // that only wants to know what its own rows brought in does without.
  bool file = true;
  // The loans' last interest dates against the closes in force: every close's record is read,
  // which an import, that refuses to set them back, does without.
  bool closes = true;
  // Only the findings that read one of these tables (empty: all): those an import that writes
  // them can change; the others are the same before and after it.
  std::span<const std::string_view> reading = {};
};

// Every finding, in a fixed order (by trap, then by key). Reads only; throws DbError.
std::vector<Finding> check_book(Db& db, const CheckOptions& options = {});

// The loans whose f_ult_int lies before (or is empty, where) the close in force left it,
// however that came about ("f-ult-int-before-close"), but not those that an import set back on
// request under that close (interest_resets); in closed_rows.cpp, beside what refuses it.
void dates_before_close(Db& db, std::vector<Finding>& out);

// The findings of after that are not in before: what an import brought in.
std::vector<Finding> new_findings(const std::vector<Finding>& before,
                                  const std::vector<Finding>& after);

// The loans of one payroll type that have a finding of their own (key, values, concept
// codes, balance), among those whose configuration exists, which a run loads: how many, and the
// first few in loan-key order with what the first of their findings does to the money.
struct LoanFindings {
  std::size_t loans = 0;
  struct Loan {
    std::string key, effect;
  };
  std::vector<Loan> first;
  // One more loan with a finding, among the first first_n when there is room.
  void add(std::string_view key, std::string_view effect, std::size_t first_n);
};
LoanFindings loans_with_findings(Db& db, std::string_view payroll_type, std::size_t first_n);

// What a run reads of a loan anyway, which tells the loan's findings without asking the book
// again: its own values (as stored), its configuration's codes, and what the book holds
// beside it.
struct LoanFacts {
  std::string_view key, tp_int, base_int;
  // The codes of the loan's configuration.
  std::string_view cpt_cuota, cpt_int, cpt_adic;
  bool entries = false;  // the loan has schedule entries
  // It has balances, and none under its cpt_cuota (the one read).
  bool unread_balances = false;
};
// What the first of the loan's findings does to the money, as loans_with_findings tells it;
// null when the loan has none.
const char* loan_finding(const LoanFacts& loan);

}  // namespace tarvo::app

// The loans of a payroll type that a run cannot call: their config names a configuration
// that the book does not hold. The importer refuses such a loan, so only a book changed by
// other means has one (the configuration's row deleted while SQLite's foreign keys were off).
// Its concept codes, its reduction and minimum are unknown, so nothing can be charged for it
// and nothing it would have been charged can be told: a writing run is refused while the
// period has one, unless --skip-broken says to run the period without them. A run that skips
// them (and a dry run, which only warns) lists them after its output, under summary.skipped in
// JSON; `results` and `report` list those the stored run did not call.
//
//   BrokenLoans b = broken_loans(db, "MEN", kBrokenNamed);
//   b.count                 2
//   b.words(1)              loan "PR-1": configuration "C9" does not exist; and 1 more
//
// The payroll type of a period can be missing the same way; load_period names it, and no
// command reads the period then. A loan whose own payroll type is missing is of no period.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/show/output.h"

namespace tarvo::app {

// How many of them are named in the JSON summary and in the report.
inline constexpr std::size_t kBrokenNamed = 20;

struct BrokenLoans {
  std::size_t count = 0;
  struct Loan {
    std::string key, config;
  };
  std::vector<Loan> first;  // the first kBrokenNamed, in loan-key order

  void add(std::string_view key, std::string_view config);
  // Those of a later range of loan keys.
  void add(const BrokenLoans& later);
  // The first n named with what is wrong, and how many more.
  std::string words(std::size_t n) const;
  // {"count": 2, "loans": [{"loan": "PR-1", "config": "C9"}, ...]}
  Json json() const;
};

// What is wrong with one of them: configuration "C9" does not exist.
std::string broken_reason(std::string_view config);

// What keeps a run from calling the loan, nullopt when nothing does. Throws DbError.
std::optional<std::string> why_not_callable(Db& db, std::string_view loan);

// Every one of the payroll type's loans (one walk of its loans). Throws DbError.
BrokenLoans broken_loans(Db& db, std::string_view payroll_type);

// Those that the period's stored run did not call, of employee and loan when given: the loans
// it skipped, as long as the book is as it was. Throws DbError.
BrokenLoans skipped_loans(Db& db, std::string_view period, std::string_view payroll_type,
                          const std::optional<std::string>& employee = {},
                          const std::optional<std::string>& loan = {});

}  // namespace tarvo::app

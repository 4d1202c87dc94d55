// Renaming a loan, an employee or a concept everywhere the book takes it as an input.
//
//   loan      loans.loan, schedule.loan, balances.loan
//   employee  loans.employee, settings.scope, employees.employee (its name goes with it)
//   concept   concept_configs.cpt_cuota, cpt_int and cpt_adic, balances.concept, concepts.code
//             (its description goes with it)
//
// The new key must fit every one of those columns (the narrowest's limit), be non-empty and end
// in no blank (the host would take it for the key without its blanks). A loan's new key must be
// no loan's yet; an employee or a concept may join one the book has, unless two rows would then
// be one (a setting of both employees, a balance of one loan under both concepts, a name of
// both employees, a description of both concepts: which of the two words is the office's is
// not the rename's to choose).
//
// Refused when closed history names the old key: a closed period's results or run, a close's
// moved dates or ledger (reopened or not), an interest date reset. A closed period's papers
// must keep saying what they said. The rows of open periods' current runs for the loans renamed
// go (results, outcomes, traces): they were made under the old key, and the period is run
// again; replaced runs' rows are history and keep the old key.
//
// Worked example: renaming loan PR-7 to PR-0007, with 3 schedule entries and a balance, run in
// open period 2026-01 (2 result rows), changes 1 loans row, 3 schedule, 1 balances, and drops
// 2 results, 1 outcome and 1 trace of 2026-01.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/result.h"

namespace tarvo::app {

// The kinds of keys a rename takes, for its help and its refusal of another word.
inline constexpr std::string_view kRenamedKinds[] = {"loan", "employee", "concept"};

// How many rows of a table's column were renamed, or of a table were dropped.
struct RenamedRows {
  std::string what;  // "loans.loan", "results (dropped)"
  std::int64_t rows = 0;
};

struct Renaming {
  std::vector<RenamedRows> changed;
};

// "loans.loan 1, schedule.loan 3, results (dropped) 2".
std::string renaming_words(const Renaming& r);

// Renames the key `from` of `kind` to `to` in one transaction, logged as one change set
// (change_log.h), or nothing with bad input saying why. A dry run checks and counts the same and
// writes nothing, on a read-only connection too. Throws DbError.
Result<Renaming> rename_key(Db& db, std::string_view kind, std::string_view from,
                            std::string_view to, bool dry_run);

}  // namespace tarvo::app

// Deleting rows of the tables `tarvo import` loads, with what hangs on them.
//
// What hangs on a row follows from the references of tables.h:
//   - a table whose key begins with a reference to the row (schedule and balances, keyed by
//     their loan) holds the row's own parts: they go with it;
//   - a table that refers to the row by a column outside its key (a loan's payroll type and
//     configuration, a period's payroll type) only uses it: the row is refused while it is
//     used, since deleting a loan because its configuration went would lose the loan;
//   - settings hang on employees (their scope), not on loans: an employee's settings stay when
//     one of the employee's loans goes, since the loan may come back under its right key.
// The run writes rows of its own that name a loan (results, outcomes, traces); those of open
// periods go with the loan, and the period must be run again (the close refuses a run whose
// inputs changed since). A loan that a closed period or any close names is refused: a closed
// period's papers must keep saying what they said. So is a period that was run, whose runs
// are history.
//
// Worked example: deleting loan L-2 with two schedule entries and one balance, run in open
// period P1 (two result rows), deletes 1 loan, 2 schedule rows, 1 balance, 2 results, 1
// outcome and 1 trace; deleting payroll type MEN while loan L-1 uses it deletes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/book/tables.h"
#include "app/result.h"

namespace tarvo::app {

// How many rows of a table went (or would go) with the rows asked for.
struct DeletedRows {
  std::string table;
  std::int64_t rows = 0;
};

// The rows deleted, the table asked for first, then what hung on them, in the order they were
// deleted; only tables that lost a row.
struct Deletion {
  std::vector<DeletedRows> tables;
};

// "1 row of loans, 2 of schedule, 1 of balances".
std::string deletion_words(const Deletion& d);

// Deletes the rows of `table` whose keys are `keys` (one value per key column, row after row),
// and what hangs on them, in one transaction: all of them or, when one is missing or refused,
// none (bad input saying which and why), logged as one change set (change_log.h). A dry run checks
// and counts the same way and writes nothing, on a read-only connection too. Throws DbError.
Result<Deletion> delete_rows(Db& db, const TableDef& table, const std::vector<std::string>& keys,
                             bool dry_run);

// The closed history that names a loan ("the results of closed period \"P1\"", the first of
// them), or nullopt when none does: the results or run of a closed period, a close's moved
// dates or ledger (reopened or not), an interest date reset. Throws DbError.
std::optional<std::string> loan_history(Db& db, std::string_view loan);

}  // namespace tarvo::app

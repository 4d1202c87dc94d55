/*
 * Routes a run's rows either straight into the book or into staging logs, and later moves the
 * staged ones over. insert() and write_back() hand out a RowInsert that is bound the same way in
 * both modes. insert() notes each staged table's column list in columns_, from which publish()
 * learns which tables to fill and in what column order. publish() must follow the last staged row,
 * since it ends by emptying the logs.
 */
#include "app/book/staged_writes.h"

#include <algorithm>

namespace tarvo::app {

namespace {

// The book's tables that a run inserts into, in the order publish() fills them.
constexpr const char* kStaged[] = {"results", "period_cmps", "loan_runs", "run_halts",
                                   "period_traces"};
constexpr const char* kWriteBacks = "staged_write_backs";
// In the order of ?1, ?2, ?3 in write_back()'s direct UPDATE, so a writer binds alike in both
// modes.
constexpr std::string_view kWriteBackColumns = "f_ult_int, per_i, loan";

std::string staged_name(std::string_view book_table) {
  return "staged_" + std::string(book_table);
}

}  // namespace

StagedWrites::StagedWrites(Db& db) : db_(db), log_(db) {}

RowInsert StagedWrites::insert(Db& db, StagedWrites* staged, const char* book_table,
                               std::string_view columns) {
  if (!staged) {
    // One more than the commas: "period, seq" gives n = 2 and the parameters "?1, ?2".
    const std::size_t n = 1 + static_cast<std::size_t>(std::ranges::count(columns, ','));
    std::string params;
    for (std::size_t i = 1; i <= n; ++i) {
      params += i > 1 ? ", ?" : "?";
      params += std::to_string(i);
    }
    return RowInsert(Stmt(db.get(), "INSERT INTO " + ident(book_table) + " (" +
                                        std::string(columns) + ") VALUES (" + params + ")"));
  }
  if (std::ranges::find(kStaged, std::string_view(book_table),
                        [](const char* t) { return std::string_view(t); }) == std::end(kStaged))
    throw DbError(SQLITE_ERROR, std::string("a run does not stage ") + book_table);
  // The first list stands for the table, so its writers must all name the same columns in the same
  // order.
  if (!std::ranges::any_of(staged->columns_, [&](const auto& c) { return c.first == book_table; }))
    staged->columns_.emplace_back(book_table, columns);
  return RowInsert(staged->log_.table(staged_name(book_table), columns));
}

RowInsert StagedWrites::write_back(Db& db, StagedWrites* staged) {
  if (!staged)
    return RowInsert(Stmt(db.get(), "UPDATE loans SET f_ult_int = ?1, per_i = ?2 WHERE loan = ?3"));
  return RowInsert(staged->log_.table(kWriteBacks, kWriteBackColumns));
}

void StagedWrites::publish() {
  // The readers are gone: pages may go into the book's file again as the cache fills (1:
  // SQLite's own threshold, which its cache size then decides).
  db_.exec("PRAGMA main.cache_spill = 1");
  // Before the inserts: a step that deletes the period's earlier rows would otherwise delete the
  // new ones too.
  for (const std::function<void()>& step : steps_) step();
  for (const char* t : kStaged) {
    const auto c = std::ranges::find_if(columns_, [&](const auto& x) { return x.first == t; });
    if (c == columns_.end()) continue;
    const std::string sql = "INSERT INTO main." + ident(t) + " (" + c->second +
                            ") SELECT * FROM temp." + ident(staged_name(t)) + " ORDER BY rowid";
    db_.exec(sql.c_str());
  }
  // The staging table exists only once write_back() has staged; without this check the UPDATE
  // would name a missing table.
  if (log_.has(kWriteBacks)) {
    db_.exec(
        "UPDATE main.loans SET f_ult_int = w.f_ult_int, per_i = w.per_i "
        "FROM temp.staged_write_backs AS w WHERE loans.loan = w.loan");
  }
  log_.clear();
}

}  // namespace tarvo::app

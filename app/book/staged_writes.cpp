#include "app/book/staged_writes.h"

namespace tarvo::app {

namespace {

// The book's tables that a run inserts into, in the order publish() fills them.
constexpr const char* kStaged[] = {"results", "loan_outcomes", "run_halts", "loan_calls",
                                   "period_traces"};

}  // namespace

std::string StagedWrites::table(const char* book_table) {
  return std::string("temp.staged_") + book_table;
}

StagedWrites::StagedWrites(Db& db) : db_(db) {
  for (const char* t : kStaged) {
    const std::string sql =
        "CREATE TEMP TABLE staged_" + std::string(t) + " AS SELECT * FROM main." + t + " WHERE 0";
    db.exec(sql.c_str());
  }
  db.exec("CREATE TEMP TABLE staged_write_backs (f_ult_int TEXT, per_i INTEGER, loan TEXT)");
}

void StagedWrites::publish() {
  // The readers are gone: pages may go into the book's file again as the cache fills (1:
  // SQLite's own threshold, which its cache size then decides).
  db_.exec("PRAGMA main.cache_spill = 1");
  for (const std::function<void()>& step : steps_) step();
  for (const char* t : kStaged) {
    const std::string sql =
        "INSERT INTO main." + std::string(t) + " SELECT * FROM " + table(t) + " ORDER BY rowid";
    db_.exec(sql.c_str());
  }
  db_.exec(
      "UPDATE main.loans SET f_ult_int = w.f_ult_int, per_i = w.per_i "
      "FROM temp.staged_write_backs AS w WHERE loans.loan = w.loan");
  for (const char* t : kStaged) db_.exec(("DELETE FROM " + table(t)).c_str());
  db_.exec("DELETE FROM temp.staged_write_backs");
}

}  // namespace tarvo::app

/*
 * Holds a close's pending changes in a temp table and copies them into the book. start_plan
 * creates or empties the table, kPlanRow fills it, and write_plan appends its rows to close_rows,
 * updates loans and balances from them, then empties it. All of this has to use one connection,
 * since no other sees its temp tables.
 */
#include "app/month/close_plan.h"

namespace tarvo::app {

void start_plan(Db& db) {
  db.exec(
      "CREATE TEMP TABLE IF NOT EXISTS close_plan ("
      "loan TEXT NOT NULL PRIMARY KEY, moved INTEGER NOT NULL DEFAULT 0, f_ult_int_before TEXT, "
      "f_ult_int_after TEXT, posted INTEGER NOT NULL DEFAULT 0, concept TEXT, "
      "balance_before REAL, balance_after REAL, amortizado_before REAL, amortizado_after REAL, "
      "entry INTEGER, next_entry INTEGER, passed INTEGER, settled INTEGER) WITHOUT ROWID");
  // The table outlives a plan that was not written; rows left in it would clash with the new ones
  // on the loan key.
  db.exec("DELETE FROM temp.close_plan");
}

void write_plan(Db& db, std::int64_t close) {
  // One row a loan, its date and its ledger together; the dates as day numbers.
  Stmt rows(db.get(),
            "INSERT INTO main.close_rows (close, loan, dated, f_ult_int_before, f_ult_int_after, "
            "concept, balance_before, balance_after, amortizado_before, amortizado_after, entry, "
            "next_entry, passed, settled) SELECT ?1, loan, moved, "
            "tarvo_day_number(f_ult_int_before), tarvo_day_number(f_ult_int_after), concept, "
            "balance_before, balance_after, amortizado_before, amortizado_after, entry, "
            "next_entry, passed, settled FROM temp.close_plan ORDER BY loan");
  rows.bind(1, close);
  rows.step();
  // Each loan's row once, whether its date moves, its ledger is posted, or both.
  db.exec(
      "UPDATE main.loans SET f_ult_int = iif(p.moved, p.f_ult_int_after, loans.f_ult_int), "
      "amortizado = iif(p.posted, p.amortizado_after, loans.amortizado) "
      "FROM temp.close_plan p WHERE p.loan = loans.loan");
  // Matched on concept too, so a loan's other balances stay untouched.
  db.exec(
      "UPDATE main.balances SET balance = p.balance_after FROM temp.close_plan p "
      "WHERE p.posted AND balances.loan = p.loan AND balances.concept = p.concept");
  db.exec("DELETE FROM temp.close_plan");
}

}  // namespace tarvo::app

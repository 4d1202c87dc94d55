// `tarvo delete` removes rows with what hangs on them, all or none: a loan with its schedule,
// balances and its rows of open periods' runs; a row that others use, a loan that a closed
// period names and a period that was run are refused, with the book as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// Builds a fresh two-loan book for each test, drives it through the command line, then checks both
// the printed text and the rows left in the database. The state of period P1 decides what may go,
// so the order of calls matters: a run adds result rows that a delete takes along, while a close
// after it makes the same loan undeletable. Successful deletes are checked by counting rows
// directly, refusals through a shared helper that gets the book's path and the expected text.
class Delete : public Cli {
 protected:
  // The loans differ on purpose: A-2 has two schedule entries and A-1 has one, so a count tells
  // whose rows went. The schedule has no seq column, yet tests name entries by seq, so they rely
  // on import numbering each loan's entries from 1.
  std::string book() {
    return test_book(
        "delete.db",
        "A-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
        "A-2,E2,MEN,K,2025-06-01,2000,0,A,12,0,,0,C\n",
        {
            {"schedule", "loan,capital,cuota\nA-1,100,120\nA-2,100,200\nA-2,100,210\n"},
            {"balances", "loan,concept,balance\nA-1,C1,900\nA-2,C1,1900\n"},
            {"settings", "scope,name,value\nE2,MSP:TpCalcInt,D\n"},
        });
  }

  // An aggregate without GROUP BY yields exactly one row, even over an empty table, so the result
  // of step() needs no check before column 0 is read.
  std::int64_t count(const std::string& b, const std::string& sql) {
    Db db(b, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), sql);
    q.step();
    return q.integer(0);
  }
};

TEST_F(Delete, ALoanGoesWithItsScheduleBalancesAndOpenRunRows) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
  const Outcome dry = tarvo({"delete", b, "loans", "A-2", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "would delete 1 row of loans, 2 of results, 1 of loan_runs, 2 "
            "of schedule, 1 of balances; nothing written (--dry-run)\n");
  // Has to be checked before the real delete below, which removes these same two entries.
  EXPECT_EQ(count(b, "SELECT count(*) FROM schedule WHERE loan = 'A-2'"), 2);
  const Outcome r = tarvo({"delete", b, "loans", "A-2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "deleted 1 row of loans, 2 of results, 1 of loan_runs, 2 of "
            "schedule, 1 of balances\n");
  for (const char* t : {"loans", "schedule", "balances", "results", "loan_runs"}) {
    EXPECT_EQ(count(b, std::string("SELECT count(*) FROM ") + t + " WHERE loan = 'A-2'"), 0) << t;
  }
  EXPECT_EQ(count(b, "SELECT count(*) FROM loans"), 1);
  // The settings hang on the employee, not the loan.
  EXPECT_EQ(count(b, "SELECT count(*) FROM settings WHERE scope = 'E2'"), 1);
  // The period is still open, so it can be run again with only A-1 left.
  EXPECT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
}

TEST_F(Delete, RowsOfTwoColumnKeysAndUnusedRows) {
  const std::string b = book();
  // The key of schedule is loan and seq, so four arguments name two rows: (A-2, 2) and (A-1, 1).
  // Of three entries, only A-2's first remains.
  const Outcome r = tarvo({"delete", b, "schedule", "A-2", "2", "A-1", "1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted 2 rows of schedule\n");
  EXPECT_EQ(count(b, "SELECT count(*) FROM schedule"), 1);
  EXPECT_EQ(tarvo({"delete", b, "settings", "E2", "MSP:TpCalcInt"}).out,
            "deleted 1 row of settings\n");
  // Both loans use K, so they must go first; while they exist, deleting K is refused.
  EXPECT_EQ(tarvo({"delete", b, "loans", "A-1", "A-2"}).code, 0);
  EXPECT_EQ(tarvo({"delete", b, "concept_configs", "K"}).out, "deleted 1 row of concept_configs\n");
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // after BOOK
  const char* said;
};

TEST_F(Delete, RefusalsLeaveTheBookAsItWas) {
  const std::string b = book();
  // All the cases share this one closed book, which works only because each refusal leaves it
  // unchanged. A-1 named twice would also fail for the closed period, so that case fixes which
  // reason is reported first.
  ASSERT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
  ASSERT_EQ(tarvo({"close", b, "--period", "P1"}).code, 0);
  const Case cases[] = {
      {"a loan the book lacks", {"loans", "A-9"}, "loans \"A-9\": no such row; nothing deleted"},
      {"one loan of two missing", {"loans", "A-9", "A-1"}, "loans \"A-9\": no such row"},
      {"a loan named twice", {"loans", "A-1", "A-1"}, "loans \"A-1\": named twice"},
      {"a loan a closed period names",
       {"loans", "A-1"},
       "loans \"A-1\": it is named in the results of closed period \"P1\": the papers of "
       "closed periods and closes must keep saying what they said (--retire-from PERIOD keeps "
       "it out of PERIOD's runs and the later ones instead); nothing deleted"},
      {"a payroll type a period uses",
       {"payroll_types", "MEN"},
       "payroll_types \"MEN\": 1 row of periods uses it"},
      {"a configuration loans use",
       {"concept_configs", "K"},
       "concept_configs \"K\": 2 rows of loans use it"},
      {"a period that was run", {"periods", "P1"}, "periods \"P1\": it was run (1 run)"},
      {"half a schedule key",
       {"schedule", "A-1"},
       "a row of schedule is named by its key: loan seq"},
      {"a schedule entry the book lacks",
       {"schedule", "A-1", "7"},
       "schedule loan \"A-1\", seq \"7\": no such row"},
      {"an unknown table", {"runs", "1"}, "unknown table \"runs\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"delete", b};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_refused(args, b, c.said);
    args.push_back("--dry-run");
    expect_refused(args, b, c.said);
  }
}

// A reopened close keeps what it moved, for the record: the loan stays named by it.
TEST_F(Delete, ALoanAReopenedCloseNamesIsRefused) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
  ASSERT_EQ(tarvo({"close", b, "--period", "P1"}).code, 0);
  // With P1 open again, its results no longer block the delete; the ledger entry from the close
  // still does.
  ASSERT_EQ(tarvo({"reopen", b, "--period", "P1"}).code, 0);
  expect_refused({"delete", b, "loans", "A-1"}, b,
                 "loans \"A-1\": it is named in the ledger posted by the close of period \"P1\"");
}

}  // namespace
}  // namespace tarvo::app

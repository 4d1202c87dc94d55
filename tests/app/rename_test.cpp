// `tarvo rename` renames a loan, an employee or a concept everywhere the book takes it as an
// input, all or none; refused when closed history names it, with the book as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// Drives the built binary against a small two-loan book and judges each rename by its printed
// counts, by SQL on the book file and by later commands. Each test builds its own book, since
// renames, runs and closes change it. The successful renames work on an open period, while the
// refusals first run and close P1, so that closed results name the first loans, employees and
// concepts.
class Rename : public Cli {
 protected:
  // A-2 has two schedule rows and two balances, so a rename that stopped at the first match would
  // show in the counts. Its balances in both C1 and C9, and the MSP:TpCalcInt setting that E2
  // already has, set up the collisions that the refusals need.
  std::string book() {
    return test_book(
        "rename.db",
        "A-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
        "A-2,E2,MEN,K,2025-06-01,2000,0,A,12,0,,0,C\n",
        {
            {"schedule", "loan,capital,cuota\nA-1,100,120\nA-2,100,200\nA-2,100,210\n"},
            {"balances", "loan,concept,balance\nA-1,C1,900\nA-2,C1,1900\nA-2,C9,5\n"},
            {"settings", "scope,name,value\nE2,MSP:TpCalcInt,D\nE1,MSP:TpCalcInt,N\n"},
        });
  }

  // Suits only queries that surely return a row, as count(*) does even when nothing matches,
  // because the result of step() is not checked.
  std::int64_t count(const std::string& b, const std::string& sql) {
    Db db(b, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), sql);
    q.step();
    return q.integer(0);
  }
};

TEST_F(Rename, ALoanEverywhereItIsAnInput) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
  const Outcome dry = tarvo({"rename", b, "loan", "A-2", "A-0002", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  // The old key must still be there after the dry run, or the real rename below would have nothing
  // to find.
  EXPECT_EQ(count(b, "SELECT count(*) FROM loans WHERE loan = 'A-2'"), 1);
  const Outcome r = tarvo({"rename", b, "loan", "A-2", "A-0002"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "renamed loan \"A-2\" to \"A-0002\": results (dropped) 2, loan_runs (dropped) 1, "
            "loans.loan 1, schedule.loan 2, balances.loan 2\n");
  // Cuts the 7 letters of "renamed" and the final newline, 8 characters in all, so the dry run
  // must announce exactly the counts that the real rename then reports.
  EXPECT_EQ(dry.out,
            "would rename" + r.out.substr(7, r.out.size() - 8) + "; nothing written (--dry-run)\n");
  EXPECT_EQ(count(b, "SELECT count(*) FROM schedule WHERE loan = 'A-0002'"), 2);
  // The rename dropped the stored results of A-2, so the period is run again to show that the loan
  // is still calculated under its new key.
  const Outcome run = tarvo({"run", b, "--period", "P1", "--format", "csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("A-0002"), std::string::npos) << run.out;
}

// No run comes first, so the expected texts list no dropped results, only input rows: C1 is in one
// config and in the balances of both loans.
TEST_F(Rename, AnEmployeeAndAConcept) {
  const std::string b = book();
  EXPECT_EQ(tarvo({"rename", b, "employee", "E2", "E-02"}).out,
            "renamed employee \"E2\" to \"E-02\": loans.employee 1, settings.scope 1\n");
  EXPECT_EQ(count(b, "SELECT count(*) FROM settings WHERE scope = 'E-02'"), 1);
  EXPECT_EQ(
      tarvo({"rename", b, "concept", "C1", "C100"}).out,
      "renamed concept \"C1\" to \"C100\": concept_configs.cpt_cuota 1, balances.concept 2\n");
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // after BOOK
  const char* said;
};

TEST_F(Rename, RefusalsLeaveTheBookAsItWas) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
  ASSERT_EQ(tarvo({"close", b, "--period", "P1"}).code, 0);
  // A-3 and E3 enter after the close, so no closed result names them and their refusals must come
  // from the other checks.
  spit(dir / "new.csv", std::string(kLoanColumns) + "A-3,E3,MEN,K,2026-01-01,500,0,A,12,0,,0,C\n");
  ASSERT_EQ(tarvo({"import", b, "loans", (dir / "new.csv").string(), "--append"}).code, 0);
  // E2 has this same setting, so renaming E3 to E2 would leave two rows with one scope and name.
  ASSERT_EQ(tarvo({"set", b, "MSP:TpCalcInt", "D", "--employee", "E3"}).code, 0);
  const Case cases[] = {
      {"a loan closed period P1 charged",
       {"loan", "A-1", "A-01"},
       "loan \"A-1\": it is named in the results of closed period \"P1\": a closed period's "
       "papers must keep saying what they said; nothing renamed"},
      {"an employee of closed results",
       {"employee", "E1", "E-01"},
       "employee \"E1\": it is named in the results of closed period \"P1\""},
      {"a concept closed results posted",
       {"concept", "C1", "C100"},
       "concept \"C1\": it is named in the results of closed period \"P1\""},
      {"a loan the book lacks", {"loan", "A-9", "A-10"}, "the book holds no loan \"A-9\""},
      {"a loan key taken",
       {"loan", "A-3", "A-1"},
       "loan \"A-3\": the book holds loan \"A-1\" already"},
      {"a loan key taken but for a blank", {"loan", "A-3", "A-1 "}, "ends in a blank"},
      {"a loan key too long", {"loan", "A-3", std::string(21, 'X')}, "longer than 20 bytes"},
      {"an empty key", {"loan", "A-3", ""}, "the new key is empty"},
      {"the same key", {"loan", "A-3", "A-3"}, "the new key is the old one"},
      {"a setting of both employees",
       {"employee", "E3", "E2"},
       "employee \"E3\": two rows would become one under \"E2\""},
      {"two balances made one", {"concept", "C9", "C1"}, "two rows would become one under \"C1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"rename", b};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_refused(args, b, c.said);
    // The same arguments go again with the flag added, so a dry run must refuse with the same
    // words instead of promising a rename that would fail.
    args.push_back("--dry-run");
    expect_refused(args, b, c.said);
  }
}

}  // namespace
}  // namespace tarvo::app

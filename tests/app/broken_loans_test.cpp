// A loan whose config names a configuration the book does not hold (a book changed by other
// means) is named for what it is, refuses a writing run unless --skip-broken, and is then
// skipped and listed: after the output, in the JSON summary and in the report. A period whose
// payroll type is missing says so.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

class BrokenLoans : public Cli {
 protected:
  // The small book, with L-0 and L-9 of configuration C9, which is then deleted. L-9 has a
  // balance, which a run would otherwise have told as read as 0.
  std::string broken_book() {
    const std::string book = small_book();
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec(
        "INSERT INTO concept_configs VALUES ('C9', 'C1', 'C2', 0, 'C3', 0);"
        "INSERT INTO loans (loan, employee, payroll_type, config, tp_int, base_int, monto) "
        "VALUES ('L-0', 'E9', 'MEN', 'C9', 'A', 'J', 500), "
        "('L-9', 'E9', 'MEN', 'C9', 'A', 'J', 500);"
        "INSERT INTO balances VALUES ('L-9', 'C1', 400);"
        "PRAGMA foreign_keys = OFF;"
        "DELETE FROM concept_configs WHERE id = 'C9';");
    return book;
  }
};

const std::string kNamed =
    "loan \"L-0\": configuration \"C9\" does not exist; loan \"L-9\": configuration \"C9\" does "
    "not exist";

TEST_F(BrokenLoans, AWritingRunIsRefusedNamingTheMissingConfiguration) {
  const std::string book = broken_book();
  for (const char* jobs : {"1", "3"}) {
    const std::string before = slurp(book);
    const Outcome r = tarvo({"run", book, "--period", "P1", "--jobs", jobs});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarvo: " + book + ": 2 loans of period \"P1\" cannot be called: " + kNamed +
                         "; nothing written (bring the configuration back, or give "
                         "--skip-broken to run the period without them)\n");
    EXPECT_EQ(slurp(book), before) << "a refused run wrote into the book";
  }
}

TEST_F(BrokenLoans, ADryRunWarnsAndSkipsThem) {
  const std::string book = broken_book();
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const Outcome r =
        tarvo({"run", book, "--period", "P1", "--dry-run", "--format", "json", "--jobs", jobs});
    ASSERT_EQ(r.code, 0) << r.err;
    const json s = json::parse(r.out)["summary"];
    EXPECT_EQ(s["loans"], 3) << "the loans not called are not counted as called";
    EXPECT_EQ(s["skipped"], json::parse(R"({"count":2,"loans":[{"loan":"L-0","config":"C9"},
                                                             {"loan":"L-9","config":"C9"}]})"));
    EXPECT_NE(r.err.find("tarvo: warning: 2 loans of period P1 not called, which a writing run "
                         "refuses without --skip-broken: " +
                         kNamed + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("read as 0"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("finding"), std::string::npos) << r.err;
  }
}

TEST_F(BrokenLoans, SkipBrokenRunsThePeriodWithoutThemAndListsThem) {
  const std::string book = broken_book();
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const Outcome t = tarvo({"run", book, "--period", "P1", "--skip-broken", "--jobs", jobs});
    ASSERT_EQ(t.code, 0) << t.err;
    EXPECT_NE(t.err.find("tarvo: 2 loans of period P1 not called, skipped as --skip-broken says: " +
                         kNamed + "\n"),
              std::string::npos)
        << t.err;
    EXPECT_EQ(t.out.find("L-9"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("\n3 loans, "), std::string::npos) << t.out;
    const Outcome j =
        tarvo({"run", book, "--period", "P1", "--skip-broken", "--format", "json", "--jobs", jobs});
    ASSERT_EQ(j.code, 0) << j.err;
    EXPECT_EQ(json::parse(j.out)["summary"]["skipped"]["count"], 2) << j.out;
    // What the book keeps of the run says the same.
    EXPECT_EQ(tarvo({"results", book, "--period", "P1", "--format", "json"}).out, j.out);
    const json runs = json::parse(tarvo({"runs", book, "--format", "json"}).out);
    EXPECT_EQ(runs.back()["loans"], 3) << runs.dump();
  }
  // explain says why it has nothing to explain, not that the loan is unknown or not yet run.
  for (const bool dry : {false, true}) {
    std::vector<std::string> args = {"explain", book, "--period", "P1", "--loan", "L-9"};
    if (dry) args.push_back("--dry-run");
    const Outcome e = tarvo(args);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.err,
              "tarvo: " + book +
                  ": loan \"L-9\": configuration \"C9\" does not exist, so no run calls it\n");
  }
  const Outcome report = tarvo({"report", book, "--period", "P1", "--output", "-"});
  ASSERT_EQ(report.code, 0) << report.err;
  for (const char* shown :
       {"<h3>Loans not called</h3>",
        "2 loans of payroll type MEN not called, as --skip-broken said",
        "<td class=\"code\">L-0</td><td class=\"reason\">configuration &quot;C9&quot; does not "
        "exist</td>"}) {
    EXPECT_NE(report.out.find(shown), std::string::npos) << shown;
  }
  // A book whose loans all have their configuration reports no such section.
  const Outcome clean = tarvo({"report", demo_book(), "--period", "2026-01", "--output", "-"});
  ASSERT_EQ(clean.code, 0) << clean.err;
  EXPECT_EQ(clean.out.find("Loans not called"), std::string::npos);
}

TEST_F(BrokenLoans, APeriodWhosePayrollTypeIsMissingSaysSo) {
  const std::string book = small_book();
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec("PRAGMA foreign_keys = OFF; DELETE FROM payroll_types WHERE id = 'MEN';");
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", book, "--period", "P1"},
        std::vector<std::string>{"run", book, "--period", "P1", "--dry-run"},
        std::vector<std::string>{"explain", book, "--period", "P1", "--all", "--dry-run"}}) {
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "tarvo: " + book + ": period \"P1\": payroll type \"MEN\" does not exist\n")
        << args[0];
  }
}

}  // namespace
}  // namespace tarvo::app

// What a run says about the loans it called, and what can be read back of it afterwards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/explain/explanation.h"
#include "app/show/reason.h"
#include "calc/round.h"
#include "explain_fixture.h"

namespace tarvo::app {
namespace {

using json = nlohmann::json;

// The loan not named here got the three rows; N-1 and N-2 are the two left without any. The three
// formats are asked of the same book by dry runs, so no call changes what the next one reads.
TEST_F(Explain, RunSummarySaysWhichLoansGotNothingAndWhy) {
  const std::string book = nothing_book();
  const Outcome j = tarvo({"run", book, "--period", "P1", "--format", "json", "--dry-run"});
  ASSERT_EQ(j.code, 0) << j.err;
  const json s = json::parse(j.out)["summary"];
  EXPECT_EQ(s["loans"], 3);
  EXPECT_EQ(s["rows"], 3);
  EXPECT_EQ(s["loans_without_rows"], 2);
  EXPECT_EQ(s["halts"], 0);
  // Loans are grouped by their whole set of reasons, so N-1 and N-2 stand in separate groups.
  // Comparing parsed JSON makes the order of keys and the spacing irrelevant, but the order of the
  // groups still counts.
  EXPECT_EQ(s["without_rows"], json::parse(R"([
    {"count":1,"loans":["N-1"],
     "reasons":{"installment":"balance_not_positive","interest":"balance_not_positive",
                "additional_charge":"balance_not_positive"}},
    {"count":1,"loans":["N-2"],
     "reasons":{"installment":"no_entry","interest":"no_interest","additional_charge":"no_rate"}}
    ])"));

  const Outcome t = tarvo({"run", book, "--period", "P1", "--dry-run"});
  ASSERT_EQ(t.code, 0) << t.err;
  // A reason shared by all three charges is told once, without naming them, as for N-1. Where the
  // reasons differ, as for N-2, the charge follows its reason in parentheses.
  const std::string tail =
      "\n2 loans got nothing:\n"
      "  1 loan: the balance is not positive: N-1\n"
      "  1 loan: no schedule entry reaches the amortized principal (installment); the loan "
      "bears no interest (interest); the additional rate is not above 0 (additional charge): "
      "N-2\n"
      "no halt messages\n";
  // The sizes are unsigned: with an output shorter than the tail the subtraction below would wrap
  // round and substr would throw, so the test stops here first.
  ASSERT_GE(t.out.size(), tail.size());
  EXPECT_EQ(t.out.substr(t.out.size() - tail.size()), tail) << t.out;
  // A missing totals heading fails here too, since npos is larger than any position.
  EXPECT_LT(t.out.find("\ntotals\n"), t.out.size() - tail.size());

  // CSV stays one line per posted row.
  const Outcome c = tarvo({"run", book, "--period", "P1", "--format", "csv", "--dry-run"});
  ASSERT_EQ(c.code, 0) << c.err;
  // Four line ends are the header and the three rows that the JSON summary counted.
  EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 4) << c.out;
}

// The summary names the loans of each group, in key order: the first 10, then how many more.
TEST_F(Explain, RunSummaryNamesTheFirstTenLoansOfEachGroup) {
  // The cases stand below, at and above the limit of ten: exactly ten loans must not end in "and 0
  // more", and twelve must end in "and 2 more".
  struct Case {
    const char* name;
    int loans;  // N-01, N-02, ...: none has a balance
    std::string named;
  };
  const Case cases[] = {
      {"one loan", 1, "N-01"},
      {"ten loans", 10, "N-01, N-02, N-03, N-04, N-05, N-06, N-07, N-08, N-09, N-10"},
      {"twelve loans", 12, "N-01, N-02, N-03, N-04, N-05, N-06, N-07, N-08, N-09, N-10 and 2 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string loans;
    for (int i = 1; i <= c.loans; ++i) {
      // The number is padded to two digits so that key order, which compares text, is also number
      // order: unpadded, N-10 would come before N-2. This holds up to 99 loans.
      loans +=
          (i < 10 ? "N-0" : "N-") + std::to_string(i) + ",E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n";
    }
    const std::string book = test_book("n" + std::to_string(c.loans) + ".db", loans, {});
    const Outcome run = tarvo({"run", book, "--period", "P1"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The line ends on both sides pin the whole line, so names left over after the expected ones
    // would fail the search. With one loan the noun is singular.
    const std::string line = "\n  " + std::to_string(c.loans) +
                             (c.loans == 1 ? " loan" : " loans") +
                             ": the balance is not positive: " + c.named + "\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    // The run above was a writing one, so its summary can be read back from the book and must come
    // out as the run printed it.
    EXPECT_EQ(tarvo({"results", book, "--period", "P1"}).out, run.out);
    // JSON caps the names like the table does but keeps the full count: for twelve loans, count is
    // 12 and the list holds 10.
    const json groups = json::parse(tarvo({"results", book, "--period", "P1", "--format", "json"})
                                        .out)["summary"]["without_rows"];
    // The group is indexed below on a const value, where an absent element is undefined behavior,
    // so the size has to be settled first.
    ASSERT_EQ(groups.size(), 1u) << groups;
    EXPECT_EQ(groups[0]["count"], c.loans);
    EXPECT_EQ(groups[0]["loans"].size(), static_cast<std::size_t>(std::min(c.loans, 10)));
  }
}

// A halt is counted whether an option or a typed answer let the run go on. Both runs are dry, so
// the second meets the same halt as the first.
TEST_F(Explain, RunSummaryCountsTheHaltsAnswered) {
  const std::string book = small_book();
  const Outcome j = tarvo(
      {"run", book, "--period", "P1", "--format", "json", "--dry-run", "--on-halt", "continue"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(json::parse(j.out)["summary"]["halts"], 1);
  // The book has one halt, so a single "g" on standard input is enough for the run to reach its
  // end.
  const Outcome asked =
      tarvo({"run", book, "--period", "P1", "--dry-run", "--on-halt", "ask"}, "g\n");
  ASSERT_EQ(asked.code, 0) << asked.err;
  EXPECT_NE(asked.out.find("\n1 halt answered \"go on\"\n"), std::string::npos) << asked.out;
}

// What `tarvo results` prints is what the run printed, byte for byte, in each format; it writes
// nothing, and its filters keep the rows, totals and summary of the loans they name.
TEST_F(Explain, ResultsPrintWhatTheRunPrinted) {
  const std::string demo = demo_book();
  const std::string gen = (dir / "gen.db").string();
  ASSERT_EQ(tarvo({"gen", gen, "--loans", "2000", "--entries", "6"}).code, 0);
  for (const auto& [book, period] :
       {std::pair{demo, std::string("2026-01")}, std::pair{gen, std::string("2026-01")}}) {
    for (const char* f : {"table", "csv", "json"}) {
      // This run writes, and the next one replaces its stored rows, so the results are asked for
      // straight after it and in the same format.
      const Outcome run =
          tarvo({"run", book, "--period", period, "--format", f, "--on-halt", "continue"});
      ASSERT_EQ(run.code, 0) << run.err;
      // The snapshot is taken after the run and before `results`, so a difference can only come
      // from `results`.
      const std::string before = slurp(book);
      const Outcome shown = tarvo({"results", book, "--period", period, "--format", f});
      ASSERT_EQ(shown.code, 0) << shown.err;
      EXPECT_EQ(shown.out, run.out) << book << " " << f;
      // The state of the period goes to standard error, which is what lets standard output equal
      // the run's byte for byte.
      EXPECT_NE(shown.err.find("period " + period + ": open, last run "), std::string::npos)
          << shown.err;
      EXPECT_EQ(slurp(book), before) << "results wrote into " << book;
    }
  }
  // Calls on several threads store what one thread stores.
  const Outcome one_thread = tarvo({"results", gen, "--period", "2026-01", "--format", "json"});
  // This run replaces the stored rows of the loop's last run, whose results were read just above
  // for the comparison.
  ASSERT_EQ(tarvo({"run", gen, "--period", "2026-01", "--jobs", "4", "--format", "csv"}).code, 0);
  EXPECT_EQ(tarvo({"results", gen, "--period", "2026-01", "--format", "json"}).out, one_thread.out);

  // A dry run stores nothing: the results stay those of the last run.
  const Outcome last = tarvo({"results", demo, "--period", "2026-01", "--format", "json"});
  ASSERT_EQ(tarvo({"run", demo, "--period", "2026-01", "--dry-run", "--on-halt", "continue"}).code,
            0);
  EXPECT_EQ(tarvo({"results", demo, "--period", "2026-01", "--format", "json"}).out, last.out);

  // PR-0009 was called but got no row, so the filtered summary must count it once as called and
  // once as without rows.
  const json one = json::parse(
      tarvo({"results", demo, "--period", "2026-01", "--loan", "PR-0009", "--format", "json"}).out);
  EXPECT_TRUE(one["rows"].empty());
  EXPECT_EQ(one["summary"]["loans"], 1);
  EXPECT_EQ(one["summary"]["loans_without_rows"], 1);
  const json e = json::parse(
      tarvo({"results", demo, "--period", "2026-01", "--employee", "E-06", "--format", "json"})
          .out);
  // The halt belongs to a loan of E-06, so it stays in the summary under this filter.
  EXPECT_EQ(e["summary"]["halts"], 1);
  // The loop would pass on an empty list, so the check after it makes sure there were rows to look
  // at.
  for (const json& r : e["rows"]) EXPECT_EQ(r["employee"], "E-06");
  EXPECT_FALSE(e["rows"].empty());
}

// Both cases exit with 2, but the messages tell a known period that was never run from a period
// the book does not have.
TEST_F(Explain, ResultsOfAPeriodNotRunOrUnknown) {
  const std::string book = small_book();
  const Outcome never = tarvo({"results", book, "--period", "P1"});
  EXPECT_EQ(never.code, 2);
  EXPECT_TRUE(never.out.empty());
  EXPECT_NE(never.err.find("period \"P1\" has no stored run"), std::string::npos) << never.err;
  const Outcome unknown = tarvo({"results", book, "--period", "P9"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("unknown period \"P9\""), std::string::npos) << unknown.err;
}

// A run of a payroll type without loans is a run all the same: stored, listed, and shown
// again as it printed itself.
TEST_F(Explain, ARunThatCalledNoLoanIsShownAgain) {
  const std::string book = small_book();
  // The payroll type is imported before the period that names it, and no loan is given to it, so
  // the run of S1 has nothing to call.
  spit(dir / "types.csv", "id\nSEM\n");
  spit(dir / "periods.csv", "id,payroll_type,first_day,last_day\nS1,SEM,2026-01-01,2026-01-07\n");
  ASSERT_EQ(tarvo({"import", book, "payroll_types", (dir / "types.csv").string()}).code, 0);
  ASSERT_EQ(tarvo({"import", book, "periods", (dir / "periods.csv").string()}).code, 0);
  for (const char* f : {"table", "csv", "json"}) {
    const Outcome run = tarvo({"run", book, "--period", "S1", "--format", f});
    ASSERT_EQ(run.code, 0) << run.err;
    const Outcome shown = tarvo({"results", book, "--period", "S1", "--format", f});
    EXPECT_EQ(shown.code, 0) << f << ": " << shown.err;
    EXPECT_EQ(shown.out, run.out) << f;
    EXPECT_NE(shown.err.find(", which called no loan"), std::string::npos) << shown.err;
  }
  const Outcome all = tarvo({"explain", book, "--period", "S1", "--all"});
  EXPECT_EQ(all.code, 0) << all.err;
  // rfind from position 0 finds the text only at the very start, so this checks what the output
  // begins with.
  EXPECT_EQ(all.out.rfind("period S1: the run of ", 0), 0u) << all.out;
  EXPECT_NE(all.out.find(" called no loan\n"), std::string::npos) << all.out;
  // With no loan to explain, JSON is still a valid document: an empty array.
  EXPECT_EQ(tarvo({"explain", book, "--period", "S1", "--all", "--format", "json"}).out, "[]\n");
  // Asking for all loans of an empty run succeeds, but naming one is an error, and its message
  // says why the loan cannot be there.
  const Outcome one = tarvo({"explain", book, "--period", "S1", "--loan", "L-1"});
  EXPECT_EQ(one.code, 2);
  EXPECT_NE(one.err.find("is not in the stored run of period \"S1\", which called no loan"),
            std::string::npos)
      << one.err;
  const Outcome report = tarvo({"report", book, "--period", "S1", "--output", "-"});
  EXPECT_EQ(report.code, 0) << report.err;
  EXPECT_NE(report.out.find("0 loans called, 0 rows posted"), std::string::npos);
  // A stored run with zero loans must be reported as such, without the words "earlier release".
  EXPECT_EQ(report.out.find("earlier release"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::app

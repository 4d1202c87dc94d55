// `tarvo delete BOOK loans KEY... --retire-from PERIOD` keeps a loan that closed history names
// out of PERIOD's run and every later one's, instead of deleting it: the loan, its inputs and
// its closed results stay; its rows of open runs from PERIOD on go; undo gives it all back. A
// retirement that would change what a closed period's papers say is refused, the book as it was.
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/book.h"
#include "app/book/retire_loans.h"
#include "app/book/sqlite_db.h"
#include "app/month/statement_rows.h"
#include "book_content.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

class Retire : public Cli {
 protected:
  // December (P0) and January (P1) run and closed, February (P2) run and open, March (P3) not
  // run; Q1 a fortnight of another payroll type.
  std::string book() {
    const std::string b = test_book(
        "retire.db",
        "A-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
        "A-2,E2,MEN,K,2025-06-01,2000,0,A,12,0,,0,C\n"
        "A-3,E3,MEN,K,2025-06-01,3000,0,,0,0,,0,C\n",
        {
            {"periods",
             "id,payroll_type,first_day,last_day\nP0,MEN,2025-12-01,2025-12-31\n"
             "P2,MEN,2026-02-01,2026-02-28\nP3,MEN,2026-03-01,2026-03-31\n"},
            {"payroll_types", "id,divisor,factor,max_dias\nQUI,1,1,15\n"},
            {"periods", "id,payroll_type,first_day,last_day\nQ1,QUI,2026-01-01,2026-01-15\n"},
            {"schedule",
             "loan,capital,cuota\nA-1,100,120\nA-1,100,120\nA-1,100,120\nA-1,100,120\n"
             "A-2,100,200\nA-2,100,210\nA-2,100,220\nA-2,100,230\nA-3,300,300\nA-3,300,300\n"
             "A-3,300,300\nA-3,300,300\n"},
            {"balances", "loan,concept,balance\nA-1,C1,900\nA-2,C1,1900\nA-3,C1,2900\n"},
        });
    for (const char* p : {"P0", "P1"}) {
      EXPECT_EQ(tarvo({"run", b, "--period", p}).code, 0) << p;
      EXPECT_EQ(tarvo({"close", b, "--period", p}).code, 0) << p;
    }
    EXPECT_EQ(tarvo({"run", b, "--period", "P2"}).code, 0);
    return b;
  }

  std::int64_t count(const std::string& b, const std::string& sql) {
    Db db(b, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), sql);
    q.step();
    return q.integer(0);
  }

  std::string csv(const std::vector<std::string>& args) {
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
};

struct Case {
  const char* name;
  std::vector<std::string> args;  // after BOOK
  const char* said;
};

TEST_F(Retire, RefusalsSayWhyAndLeaveTheBookAsItWas) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"delete", b, "loans", "A-3", "--retire-from", "P3"}).code, 0);
  const Case cases[] = {
      {"a closed period holds its results",
       {"loans", "A-1", "--retire-from", "P1"},
       "loans \"A-1\": period \"P1\" is closed and holds its results: a closed period's papers "
       "must keep saying what they said; retire it from a later period (\"P2\"); nothing "
       "retired"},
      {"a later closed period holds its results",
       {"loans", "A-1", "--retire-from", "P0"},
       "loans \"A-1\": period \"P1\", after \"P0\", is closed and holds its results"},
      {"one loan of two refused",
       {"loans", "A-2", "A-9", "--retire-from", "P2"},
       "loans \"A-9\": no such loan"},
      {"retired already",
       {"loans", "A-3", "--retire-from", "P2"},
       "loans \"A-3\": it is retired already, from period \"P3\" on (since "},
      {"an unknown loan",
       {"loans", "A-9", "--retire-from", "P2"},
       "loans \"A-9\": no such loan (tarvo export BOOK loans lists them); nothing retired"},
      {"a loan named twice", {"loans", "A-1", "A-1", "--retire-from", "P2"}, "named twice"},
      {"an unknown period",
       {"loans", "A-1", "--retire-from", "2026-02"},
       "--retire-from \"2026-02\": the book has no such period (tarvo periods BOOK lists them)"},
      {"no period", {"loans", "A-1", "--retire-from", ""}, "--retire-from names no period"},
      {"a period of another payroll type",
       {"loans", "A-1", "--retire-from", "Q1"},
       "it is run in the periods of payroll type \"MEN\", and period \"Q1\" is of \"QUI\""},
      {"another table",
       {"schedule", "A-1", "1", "--retire-from", "P2"},
       "--retire-from retires loans: give the table loans, not \"schedule\""},
      {"two periods",
       {"loans", "A-1", "--retire-from", "P2", "--retire-from", "P3"},
       "--retire-from is given more than once"},
  };
  const std::string content = book_content(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"delete", b};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_refused(args, b, c.said);
    args.push_back("--dry-run");
    expect_refused(args, b, c.said);
  }
  EXPECT_EQ(book_content(b), content);
}

TEST_F(Retire, ARetiredLoanLeavesTheLaterRunsAndKeepsItsClosedResults) {
  const std::string b = book();
  const std::string closed = csv({"results", b, "--period", "P1", "--format", "csv"});
  ASSERT_NE(closed.find("A-1"), std::string::npos) << closed;
  const std::string before = slurp(b);
  const Outcome dry = tarvo({"delete", b, "loans", "A-1", "--retire-from", "P2", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "would retire 1 loan from period \"P2\" on, dropping its rows of open runs: 3 rows of "
            "results, 1 of loan_runs (run period \"P2\" again); its inputs "
            "and closed history stay; nothing written (--dry-run)\n");
  EXPECT_TRUE(slurp(b) == before) << "the dry run changed the book";

  const Outcome r = tarvo({"delete", b, "loans", "A-1", "--retire-from", "P2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "retired 1 loan from period \"P2\" on, dropping its rows of open runs: 3 rows of "
            "results, 1 of loan_runs (run period \"P2\" again); its inputs "
            "and closed history stay\n");
  for (const char* t : {"results", "loan_runs"}) {
    EXPECT_EQ(count(b, std::string("SELECT count(*) FROM ") + t +
                           " WHERE loan = 'A-1' AND period = 'P2'"),
              0)
        << t;
  }
  EXPECT_EQ(count(b, "SELECT count(*) FROM loans WHERE loan = 'A-1'"), 1);
  EXPECT_EQ(count(b, "SELECT count(*) FROM schedule WHERE loan = 'A-1'"), 4);

  // The closed period's papers say what they said.
  EXPECT_EQ(csv({"results", b, "--period", "P1", "--format", "csv"}), closed);
  const std::string statement = csv({"statement", b, "--loan", "A-1", "--format", "csv"});
  EXPECT_NE(statement.find("P1"), std::string::npos) << statement;

  // The runs of P2 and of P3 leave it out, and say so.
  for (const char* p : {"P2", "P3"}) {
    SCOPED_TRACE(p);
    const Outcome run = tarvo({"run", b, "--period", p, "--dry-run"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find("A-1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 loans, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("; 1 loan left out, retired from this period or an earlier one\n"),
              std::string::npos)
        << run.out;
    const json j =
        json::parse(tarvo({"run", b, "--period", p, "--dry-run", "--format", "json"}).out);
    EXPECT_EQ(j["summary"]["retired"], 1) << j["summary"];
    EXPECT_EQ(j["summary"]["loans"], 2) << j["summary"];
  }
  // The run of P2 lost the loan's rows: it is no longer what was computed, and is run again.
  expect_refused({"close", b, "--period", "P2"}, b,
                 "period \"P2\": the rows of 1 loan of its run were dropped since it ran (a loan "
                 "deleted, renamed or retired): run the period again, then close it");
  ASSERT_EQ(tarvo({"run", b, "--period", "P2", "--jobs", "2"}).code, 0);
  EXPECT_EQ(count(b, "SELECT count(*) FROM results WHERE loan = 'A-1' AND period = 'P2'"), 0);
  EXPECT_GT(count(b, "SELECT count(*) FROM results WHERE period = 'P2'"), 0);
  const Outcome close = tarvo({"close", b, "--period", "P2"});
  EXPECT_EQ(close.code, 0) << close.err;
  // Its statement shows the closed periods as they were, and the later ones as retired.
  std::istringstream table(csv({"statement", b, "--loan", "A-1"}));
  std::vector<std::string> said;
  for (std::string line; std::getline(table, line);) {
    if (line.rfind("E1 ", 0) == 0) said.push_back(line);
  }
  ASSERT_EQ(said.size(), 4u) << table.str();
  EXPECT_EQ(said[1].find("retired"), std::string::npos) << said[1];
  EXPECT_NE(said[2].find(" P2 "), std::string::npos) << said[2];
  EXPECT_NE(said[2].find("closed      retired     retired            retired"), std::string::npos)
      << said[2];

  const Outcome e = tarvo({"explain", b, "--period", "P3", "--loan", "A-1", "--dry-run"});
  EXPECT_EQ(e.code, 2);
  EXPECT_NE(e.err.find("loan \"A-1\" was retired from period \"P2\" on (at "), std::string::npos)
      << e.err;
  EXPECT_EQ(tarvo({"explain", b, "--period", "P1", "--loan", "A-1"}).code, 0);
}

// After a retirement the run of an open period no longer holds what it computed: `periods`
// and `runs` keep its own counts and say that it is to be run again, until it is.
TEST_F(Retire, PeriodsAndRunsSayARunThatLostALoanIsToBeRunAgain) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"delete", b, "loans", "A-1", "--retire-from", "P2"}).code, 0);
  const std::string again = "run again: 1 loan's rows dropped";
  const auto line_of = [&](const std::vector<std::string>& args, const std::string& start) {
    std::istringstream out(csv(args));
    for (std::string line; std::getline(out, line);) {
      if (line.rfind(start, 0) == 0) return line;
    }
    return std::string("(no line starting ") + start + ")";
  };
  EXPECT_NE(line_of({"periods", b}, "P2 ").find("open, " + again), std::string::npos);
  EXPECT_NE(line_of({"runs", b, "--period", "P2"}, "3 ").find("current, " + again),
            std::string::npos);
  EXPECT_EQ(line_of({"periods", b}, "P1 ").find(again), std::string::npos);
  EXPECT_NE(csv({"periods", b, "--format", "json"}).find("\"state\": \"open\""), std::string::npos);
  ASSERT_EQ(tarvo({"run", b, "--period", "P2"}).code, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"periods", b}, {"runs", b}}) {
    EXPECT_EQ(csv(args).find("run again"), std::string::npos) << args[0];
  }
}

// An office retires thousands of loans at a time: the statements a retirement steps for each
// loan are prepared once for all of them (SQLite asks the authorizer as it prepares each),
// dry or not, and the dry run counts what the retirement drops.
TEST_F(Retire, ManyLoansRetireWithTheirStatementsPreparedOnce) {
  constexpr int kLoans = 300;
  const std::string b = (dir / "many.db").string();
  ASSERT_EQ(tarvo({"gen", b, "--loans", std::to_string(kLoans), "--entries", "2", "-q"}).code, 0);
  ASSERT_EQ(tarvo({"run", b, "--period", "2026-01", "-q"}).code, 0);
  std::vector<std::string> keys;
  {
    Db db(b, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), "SELECT loan FROM loans ORDER BY loan");
    while (q.step()) keys.emplace_back(q.text(0));
  }
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kLoans));
  std::string said[2];
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry" : "written");
    Result<Db> book = open_book(b, true);
    ASSERT_TRUE(book) << book.failure().message;
    Db& db = *book;
    int prepared = 0;
    sqlite3_set_authorizer(
        db.get(),
        [](void* n, int action, const char*, const char*, const char*, const char*) {
          if (action == SQLITE_SELECT || action == SQLITE_INSERT || action == SQLITE_DELETE)
            ++*static_cast<int*>(n);
          return SQLITE_OK;
        },
        &prepared);
    const Result<Retirement> r = retire_loans(db, keys, "2026-01", dry);
    sqlite3_set_authorizer(db.get(), nullptr, nullptr);
    ASSERT_TRUE(r) << r.failure().message;
    EXPECT_EQ(r->loans, static_cast<std::size_t>(kLoans));
    EXPECT_LT(prepared, kLoans) << "for " << kLoans << " loans";
    said[dry ? 0 : 1] = retirement_words(*r, "2026-01");
  }
  EXPECT_EQ(said[0], said[1]);
  EXPECT_NE(said[1].find(std::to_string(kLoans) + " of loan_runs"), std::string::npos) << said[1];
  EXPECT_EQ(count(b, "SELECT count(*) FROM retired_loans"), kLoans);
  EXPECT_EQ(count(b, "SELECT count(*) FROM results WHERE period = '2026-01'"), 0);
}

// A loan's statement asks its retirement once, whatever the number of periods that did not
// call it, and shows it retired from the period it was retired from on.
TEST_F(Retire, AStatementAsksTheLoansRetirementOnce) {
  const std::string b = book();
  std::string periods = "id,payroll_type,first_day,last_day\n";
  for (int m = 4; m <= 9; ++m) {
    periods += "P" + std::to_string(m) + ",MEN,2026-0" + std::to_string(m) + "-01,2026-0" +
               std::to_string(m) + "-28\n";
  }
  spit(dir / "periods.csv", periods);
  ASSERT_EQ(tarvo({"import", b, "periods", (dir / "periods.csv").string()}).code, 0);
  ASSERT_EQ(tarvo({"delete", b, "loans", "A-1", "--retire-from", "P2"}).code, 0);
  struct Case {
    const char* name;
    const char* loan;
    std::optional<std::string> first_day;
    const char* retired;  // a letter a row, in order: r retired, - not
  };
  const Case cases[] = {
      {"retired within the periods shown", "A-1", std::nullopt, "--rrrrrrrr"},
      {"retired before the first period shown", "A-1", "2026-03-01", "rrrrrrr"},
      {"never retired", "A-2", std::nullopt, "----------"},
  };
  Result<Db> book = open_book(b, false);
  ASSERT_TRUE(book) << book.failure().message;
  int asked = 0;
  sqlite3_trace_v2(
      book->get(), SQLITE_TRACE_STMT,
      [](unsigned, void* n, void* stmt, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (sql && std::string_view(sql).find("retired_loans") != std::string_view::npos)
          ++*static_cast<int*>(n);
        return 0;
      },
      &asked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked = 0;
    ConceptTotals all;
    const LoanStatement s = loan_statement(*book, c.loan, {c.first_day, std::nullopt}, all);
    std::string retired;
    for (const StatementRow& r : s.rows) retired += r.retired ? 'r' : '-';
    EXPECT_EQ(retired, c.retired);
    EXPECT_LE(asked, 1);
  }
  sqlite3_trace_v2(book->get(), 0, nullptr, nullptr);
}

TEST_F(Retire, UndoGivesTheBookBackUntilARunComesAfter) {
  const std::string b = book();
  const std::string content = book_content(b);
  ASSERT_EQ(tarvo({"delete", b, "loans", "A-1", "A-2", "--retire-from", "P2"}).code, 0);
  const Outcome log = tarvo({"log", b, "--loan", "A-2"});
  EXPECT_NE(log.out.find("retired \"A-1\", \"A-2\": 2 loans from period \"P2\" on"),
            std::string::npos)
      << log.out;
  const Outcome u = tarvo({"undo", b});
  EXPECT_EQ(u.code, 0) << u.err;
  EXPECT_EQ(book_content(b), content);
  EXPECT_NE(tarvo({"run", b, "--period", "P2", "--dry-run"}).out.find("A-1"), std::string::npos);

  ASSERT_EQ(tarvo({"delete", b, "loans", "A-1", "--retire-from", "P2"}).code, 0);
  ASSERT_EQ(tarvo({"run", b, "--period", "P2"}).code, 0);
  expect_refused({"undo", b}, b, "came after it and was computed from its rows; nothing undone");
}

// A loan that no closed period names can be retired too, and deleted after: its retirement
// goes with it. While retired it keeps its key.
TEST_F(Retire, ARetiredLoanKeepsItsKeyAndGoesWithItsRetirement) {
  const std::string b = book();
  spit(dir / "new.csv", std::string(kLoanColumns) + "A-4,E4,MEN,K,2026-01-01,500,0,,0,0,,0,C\n");
  ASSERT_EQ(tarvo({"import", b, "loans", (dir / "new.csv").string()}).code, 0);
  ASSERT_EQ(tarvo({"delete", b, "loans", "A-4", "--retire-from", "P2"}).code, 0);
  expect_refused({"rename", b, "loan", "A-4", "A-5"}, b,
                 "loan \"A-4\": it is retired from period \"P2\" on: a retired loan keeps its key");
  const Outcome d = tarvo({"delete", b, "loans", "A-4"});
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.out, "deleted 1 row of loans, 1 of retired_loans\n");
}

// What is wrong with a retired loan's inputs changes no money once no run to come calls it:
// check tells it as information, and its exit does not count it.
TEST_F(Retire, CheckTellsARetiredLoansFindingsAsInformation) {
  const std::string b = book();
  spit(dir / "new.csv", std::string(kLoanColumns) + "A-4,E4,MEN,K,2026-01-01,500,0,x,0,0,,0,C\n");
  ASSERT_EQ(tarvo({"import", b, "loans", (dir / "new.csv").string()}).code, 0);
  const Outcome before = tarvo({"check", b});
  EXPECT_EQ(before.code, 2) << before.out;
  EXPECT_NE(before.out.find("loans A-4\n  wrong: an interest mode"), std::string::npos)
      << before.out;
  ASSERT_EQ(tarvo({"delete", b, "loans", "A-4", "--retire-from", "P2"}).code, 0);
  const Outcome after = tarvo({"check", b});
  EXPECT_EQ(after.code, 0) << after.out << after.err;
  EXPECT_NE(after.out.find("information: loans A-4: an interest mode the rules do not know"),
            std::string::npos)
      << after.out;
  EXPECT_NE(after.out.find("none: the loan is retired from period P2 on, and no run to come "
                           "calls it\n"),
            std::string::npos)
      << after.out;
  const json j = json::parse(tarvo({"check", b, "--format", "json"}).out);
  EXPECT_TRUE(j["findings"].empty()) << j;
  EXPECT_EQ(j["retired_loans"][0]["kind"], "tp-int-unknown") << j;
}

}  // namespace
}  // namespace tarvo::app

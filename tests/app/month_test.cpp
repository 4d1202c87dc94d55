// Month after month: runs, closes and reopens of consecutive periods. Each close carries the
// loans' last interest date forward, so that the elapsed-day interest of every day is charged
// exactly once; every refusal leaves the book byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "stamped_cli.h"

namespace tarvo::app {
namespace {

using std::chrono::year_month_day;
namespace chr = std::chrono;

constexpr chr::year_month_day ymd(int y, unsigned m, unsigned d) {
  return {chr::year{y}, chr::month{m}, chr::day{d}};
}

// Actual days between two dates, by the standard library's calendar.
long actual_days(year_month_day from, year_month_day to) {
  return (chr::sys_days{to} - chr::sys_days{from}).count();
}

// 30/360 days, every month 30 days, no end-of-month adjustment.
long days_360(year_month_day from, year_month_day to) {
  return (int(to.year()) - int(from.year())) * 360L +
         (long(unsigned(to.month())) - long(unsigned(from.month()))) * 30 +
         (long(unsigned(to.day())) - long(unsigned(from.day())));
}

class Month : public StampedCli {
 protected:
  // Three months of payroll type MEN. Each loan's balance and rate make its interest 100 per
  // day reckoned (balance × rate / 100 / days of the year = 100), so the interest rows say
  // exactly how many days each month charged.
  //   A: actual days, interest from 2025-12-15, Per_I 30: due every month.
  //   B: actual days, last interest 2026-01-10, Per_I 30: not due in January, due from February.
  //   C: 30/360, interest from 2025-12-15, Per_I 30: due every month.
  std::string three_months() {
    return book_of(
        "month.db",
        {
            {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,31\n"},
            {"concept_configs", "id,cpt_cuota,cpt_int\nK,CUO,INT\n"},
            {"periods",
             "id,payroll_type,first_day,last_day\n2026-01,MEN,2026-01-01,2026-01-31\n"
             "2026-02,MEN,2026-02-01,2026-02-28\n2026-03,MEN,2026-03-01,2026-03-31\n"},
            {"loans",
             "loan,employee,payroll_type,config,f_ini_int,tp_int,tasa_int,per_i,f_ult_int,"
             "base_int\n"
             "A,E1,MEN,K,2025-12-15,A,100,30,,J\n"
             "B,E2,MEN,K,2025-06-01,A,100,30,2026-01-10,J\n"
             "C,E3,MEN,K,2025-12-15,A,100,30,,C\n"},
            {"balances", "loan,concept,balance\nA,CUO,36500\nB,CUO,36500\nC,CUO,36000\n"},
            {"settings", "scope,name,value\n,MSP:TpCalcInt,D\n"},
        });
  }

  // The interest of each loan in a run's CSV output.
  static std::map<std::string, double> interest_of(const std::string& csv) {
    auto cells = [](const std::string& line) {
      std::vector<std::string> f;
      std::stringstream ls(line);
      for (std::string cell; std::getline(ls, cell, ',');) f.push_back(cell);
      return f;
    };
    std::map<std::string, double> out;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> head = cells(line);
    auto col = [&](const char* name) {
      return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    const std::size_t loan = col("loan"), concept_col = col("concept"), amount = col("amount");
    while (std::getline(in, line)) {
      const std::vector<std::string> f = cells(line);
      if (f.size() == head.size() && f[concept_col] == "INT") out[f[loan]] += std::stod(f[amount]);
    }
    return out;
  }

  void exec(const std::string& book, const std::string& sql) {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec(sql.c_str());
  }
};

TEST_F(Month, EveryDayOfInterestIsChargedOnce) {
  const std::string book = three_months();
  std::map<std::string, double> total;
  std::map<std::string, std::vector<double>> per_month;
  for (const char* period : {"2026-01", "2026-02", "2026-03"}) {
    const Outcome run = tarvo({"run", book, "--period", period, "--format", "csv"});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto interest = interest_of(run.out);
    for (const char* loan : {"A", "B", "C"}) {
      const double v = interest.count(loan) ? interest.at(loan) : 0;
      per_month[loan].push_back(v / 100);
      total[loan] += v / 100;
    }
    const Outcome close = tarvo({"close", book, "--period", period});
    ASSERT_EQ(close.code, 0) << close.err;
  }
  const auto end = ymd(2026, 3, 31);
  EXPECT_EQ(total["A"], actual_days(ymd(2025, 12, 15), end));
  EXPECT_EQ(total["B"], actual_days(ymd(2026, 1, 10), end));
  EXPECT_EQ(total["C"], days_360(ymd(2025, 12, 15), end));
  // B was not due in January and was in February, from its own last interest date.
  EXPECT_EQ(per_month["B"][0], 0);
  EXPECT_EQ(per_month["B"][1], actual_days(ymd(2026, 1, 10), ymd(2026, 2, 28)));
  for (const char* loan : {"A", "C"}) {
    for (double days : per_month[loan]) EXPECT_GT(days, 0) << loan;
  }
  // The last close left every loan's last interest date at the end of March.
  EXPECT_EQ(query(book, "SELECT loan, f_ult_int FROM loans ORDER BY loan"),
            "A|2026-03-31\nB|2026-03-31\nC|2026-03-31\n");
  EXPECT_EQ(query(book,
                  "SELECT loan, interest_due, date(1721424.5 + fin_int) FROM loan_runs "
                  "WHERE period = '2026-01' ORDER BY loan"),
            "A|1|2026-01-31\nB|0|NULL\nC|1|2026-01-31\n");
}

TEST_F(Month, ReopenUndoesTheCloseExactly) {
  const std::string book = three_months();
  ASSERT_EQ(tarvo({"run", book, "--period", "2026-01"}).code, 0);
  const std::string ran = query(book, "SELECT * FROM loans ORDER BY loan");
  const Outcome close = tarvo({"close", book, "--period", "2026-01"});
  ASSERT_EQ(close.code, 0) << close.err;
  EXPECT_NE(close.out.find("f_ult_int: 2 elapsed-day loans moved forward, 1 not yet due keeps its "
                           "date, 0 period-method loans untouched; ledger: "),
            std::string::npos)
      << close.out;
  EXPECT_NE(query(book, "SELECT * FROM loans ORDER BY loan"), ran);
  const auto closed = nlohmann::json::parse(tarvo({"periods", book, "--format", "json"}).out);
  EXPECT_EQ(closed[0]["state"], "closed");
  EXPECT_EQ(closed[0]["closed_at"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(closed[1]["state"], "open");
  const Outcome reopen = tarvo({"reopen", book, "--period", "2026-01"});
  ASSERT_EQ(reopen.code, 0) << reopen.err;
  EXPECT_EQ(query(book, "SELECT * FROM loans ORDER BY loan"), ran);
  EXPECT_EQ(nlohmann::json::parse(tarvo({"periods", book, "--format", "json"}).out)[0]["state"],
            "open");
  // Open again: it runs and closes again, to the same dates.
  ASSERT_EQ(tarvo({"run", book, "--period", "2026-01"}).code, 0);
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  EXPECT_EQ(query(book, "SELECT loan, f_ult_int FROM loans ORDER BY loan"),
            "A|2026-01-31\nB|2026-01-10\nC|2026-01-31\n");
}

TEST_F(Month, CloseRefusals) {
  const std::string book = three_months();
  expect_refused({"close", book, "--period", "2026-01"}, book, "has no run");
  expect_refused({"close", book, "--period", "2027-01"}, book, "unknown period");
  // 2026-02 run after the close of 2026-01, which is then reopened.
  for (const char* command : {"run", "close"})
    ASSERT_EQ(tarvo({command, book, "--period", "2026-01"}).code, 0) << command;
  ASSERT_EQ(tarvo({"run", book, "--period", "2026-02"}).code, 0);
  ASSERT_EQ(tarvo({"reopen", book, "--period", "2026-01"}).code, 0);
  expect_refused({"close", book, "--period", "2026-02"}, book,
                 "the earlier period \"2026-01\" of payroll type \"MEN\" is still open");
  // An input of one loan changes after the run: a schedule entry comes in.
  spit(dir / "s.csv", "loan,capital,cuota\nB,10,10\n");
  ASSERT_EQ(tarvo({"import", book, "schedule", (dir / "s.csv").string()}).code, 0);
  expect_refused({"close", book, "--period", "2026-01"}, book,
                 "the book's inputs changed since its last run for \"B\" (1 loan): run the "
                 "period again");
  // A setting of one employee comes in, ahead of the book's.
  ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "N", "--employee", "E3"}).code, 0);
  expect_refused({"close", book, "--period", "2026-01"}, book, "\"B\", \"C\" (2 loans in all)");
  // A setting every loan read changes.
  ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "d"}).code, 0);
  expect_refused({"close", book, "--period", "2026-01"}, book,
                 "\"A\", \"B\", \"C\" (3 loans in all)");
  ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "D"}).code, 0);
  ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "D", "--employee", "E3"}).code, 0);
  ASSERT_EQ(tarvo({"run", book, "--period", "2026-01"}).code, 0);
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  expect_refused({"close", book, "--period", "2026-01"}, book, "is already closed");
}

TEST_F(Month, ReopenRefusals) {
  const std::string book = three_months();
  expect_refused({"reopen", book, "--period", "2026-01"}, book, "is not closed");
  for (const char* p : {"2026-01", "2026-02"}) {
    ASSERT_EQ(tarvo({"run", book, "--period", p}).code, 0);
    ASSERT_EQ(tarvo({"close", book, "--period", p}).code, 0);
  }
  expect_refused({"reopen", book, "--period", "2026-01"}, book,
                 "the later period \"2026-02\" of payroll type \"MEN\" is closed");
  exec(book, "UPDATE loans SET f_ult_int = '2026-02-20' WHERE loan = 'C'");
  expect_refused({"reopen", book, "--period", "2026-02"}, book,
                 "f_ult_int was changed since the close for \"C\" (1 loan)");
}

TEST_F(Month, AClosedPeriodIsFrozen) {
  const std::string book = three_months();
  const Outcome first = tarvo({"run", book, "--period", "2026-01", "--format", "csv"});
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  expect_refused({"run", book, "--period", "2026-01"}, book, "is closed");
  // The book moves on; the closed period's results do not.
  spit(dir / "b.csv", "loan,concept,balance\nA,X,1\n");
  ASSERT_EQ(tarvo({"import", book, "balances", (dir / "b.csv").string()}).code, 0);
  const std::string before = slurp(book);
  const Outcome dry = tarvo({"run", book, "--period", "2026-01", "--format", "csv", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(slurp(book), before);
  EXPECT_EQ(query(book, "SELECT count(*) FROM runs"), "1\n");
}

TEST_F(Month, RunsKeepWhatARerunReplacedAndDiffShowsIt) {
  const std::string book = three_months();
  const Outcome first = tarvo({"run", book, "--period", "2026-01", "--format", "csv"});
  ASSERT_EQ(first.code, 0) << first.err;
  const Outcome only = tarvo({"diff", book, "--period", "2026-01"});
  EXPECT_EQ(only.code, 0) << only.err;
  EXPECT_NE(only.out.find("is its first run"), std::string::npos) << only.out;
  // The correction: B's balance was wrong.
  exec(book, "UPDATE balances SET balance = 73000 WHERE loan = 'B'");
  exec(book, "UPDATE loans SET f_ult_int = '2025-12-20' WHERE loan = 'B'");
  const Outcome second = tarvo({"run", book, "--period", "2026-01", "--format", "csv"});
  ASSERT_EQ(second.code, 0) << second.err;

  const Outcome runs = tarvo({"runs", book, "--format", "json"});
  ASSERT_EQ(runs.code, 0) << runs.err;
  const auto j = nlohmann::json::parse(runs.out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["replaced_by"], 2);
  EXPECT_TRUE(j[1]["replaced_by"].is_null());
  EXPECT_NE(j[0]["inputs"], j[1]["inputs"]);
  EXPECT_EQ(j[1]["run_at"], "2026-01-01T00:00:00Z");
  // The replaced run's rows are still there, as they were posted.
  EXPECT_EQ(query(book, "SELECT count(*) FROM replaced_results WHERE run = 1"),
            std::to_string(std::count(first.out.begin(), first.out.end(), '\n') - 1) + "\n");

  const Outcome d = tarvo({"diff", book, "--period", "2026-01", "--format", "json"});
  ASSERT_EQ(d.code, 0) << d.err;
  const auto dj = nlohmann::json::parse(d.out);
  EXPECT_EQ(dj["run"], 2);
  EXPECT_EQ(dj["replaced"], 1);
  ASSERT_EQ(dj["changes"].size(), 1u) << d.out;
  // B is due now, from its corrected last interest date, on twice the balance.
  EXPECT_EQ(dj["changes"][0]["loan"], "B");
  EXPECT_EQ(dj["changes"][0]["change"], "added");
  EXPECT_EQ(dj["changes"][0]["concept"], "INT");
  EXPECT_EQ(dj["changes"][0]["after"], 100 * actual_days(ymd(2025, 12, 20), ymd(2026, 1, 31)) * 2);
  const Outcome table = tarvo({"diff", book, "--period", "2026-01"});
  EXPECT_NE(table.out.find("against run 1"), std::string::npos) << table.out;
}

}  // namespace
}  // namespace tarvo::app

namespace tarvo::app {
namespace {

TEST_F(Month, ImportUpdateSetsTheNamedColumnsAllOrNothing) {
  const std::string book = three_months();
  const std::string before_loans = query(book, "SELECT * FROM loans ORDER BY loan");
  // A bad row at the end: nothing of the file is taken.
  spit(dir / "u.csv", "loan,amortizado,tasa_int\nA,100,12\nB,x,1\n");
  const Outcome bad = tarvo({"import", book, "loans", (dir / "u.csv").string(), "--update"});
  EXPECT_EQ(bad.code, 2) << bad.err;
  EXPECT_NE(bad.err.find("u.csv:3:2: amortizado"), std::string::npos) << bad.err;
  // A new loan in a file without its required columns: refused, naming the column.
  spit(dir / "u.csv", "loan,amortizado\nA,100\nZ,1\n");
  const Outcome fresh = tarvo({"import", book, "loans", (dir / "u.csv").string(), "--update"});
  EXPECT_EQ(fresh.code, 2);
  EXPECT_NE(fresh.err.find("u.csv:3: key \"Z\" is not in the book, and a new row needs the "
                           "column \"employee\""),
            std::string::npos)
      << fresh.err;
  EXPECT_EQ(query(book, "SELECT * FROM loans ORDER BY loan"), before_loans);
  // A new loan needs its required columns; an existing one only its key.
  spit(dir / "u.csv",
       "loan,employee,payroll_type,config,amortizado,tasa_int\nA,E1,MEN,K,100,12\n"
       "C,E3,MEN,K,0,100\nD,E4,MEN,K,0,5\n");
  const Outcome ok = tarvo({"import", book, "loans", (dir / "u.csv").string(), "--update"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "1 inserted, 1 updated, 1 unchanged in loans\n");
  EXPECT_EQ(query(book,
                  "SELECT loan, amortizado, tasa_int, f_ini_int, base_int FROM loans "
                  "ORDER BY loan"),
            "A|100.0|12.0|2025-12-15|J\nB|0.0|100.0|2025-06-01|J\nC|0.0|100.0|2025-12-15|C\n"
            "D|0.0|5.0|NULL|\n");
  // A key twice in one file is refused; so is --update without the key column.
  spit(dir / "u.csv", "loan,tasa_int\nA,1\nA,2\n");
  const Outcome twice = tarvo({"import", book, "loans", (dir / "u.csv").string(), "--update"});
  EXPECT_EQ(twice.code, 2);
  EXPECT_NE(twice.err.find("key given twice in the file"), std::string::npos) << twice.err;
  spit(dir / "u.csv", "tasa_int\n1\n");
  const Outcome nokey = tarvo({"import", book, "loans", (dir / "u.csv").string(), "--update"});
  EXPECT_EQ(nokey.code, 2);
  EXPECT_NE(nokey.err.find("missing required column \"loan\""), std::string::npos) << nokey.err;
}

TEST_F(Month, ImportReplaceSwapsTheRowsOfTheNamedLoans) {
  const std::string book = three_months();
  spit(dir / "s.csv", "loan,capital,cuota\nA,100,120\nA,100,130\nB,50,60\n");
  ASSERT_EQ(tarvo({"import", book, "schedule", (dir / "s.csv").string()}).code, 0);
  spit(dir / "s.csv", "loan,capital,cuota\nA,200,220\n");
  const Outcome r = tarvo({"import", book, "schedule", (dir / "s.csv").string(), "--replace"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "replaced the schedule rows of 1 loan: 2 removed, 1 inserted\n");
  EXPECT_EQ(query(book, "SELECT loan, seq, capital FROM schedule ORDER BY loan, seq"),
            "A|1|200.0\nB|1|50.0\n");
  // All or nothing: a bad row leaves the loans' rows as they were.
  const std::string before = slurp(book);
  spit(dir / "b.csv", "loan,concept,balance\nA,CUO,1\nB,CUO,nan\n");
  const Outcome bad = tarvo({"import", book, "balances", (dir / "b.csv").string(), "--replace"});
  EXPECT_EQ(bad.code, 2) << bad.err;
  EXPECT_EQ(slurp(book), before);
  spit(dir / "l.csv", "loan,tasa_int\nA,1\n");
  const Outcome loans = tarvo({"import", book, "loans", (dir / "l.csv").string(), "--replace"});
  EXPECT_EQ(loans.code, 2);
  EXPECT_NE(loans.err.find("--replace is for the tables of rows per loan"), std::string::npos)
      << loans.err;
  EXPECT_EQ(slurp(book), before);
}

}  // namespace
}  // namespace tarvo::app

namespace tarvo::app {
namespace {

// In a book whose office brings its loan ledger in, the close posts nothing: a month run
// before the ledger was brought in charges the closed month's installment again.
TEST_F(Month, ARepeatedMonthIsPointedOut) {
  const std::string book = three_months();
  ASSERT_EQ(tarvo({"set", book, "tarvo.ledger", "external"}).code, 0);
  spit(dir / "s.csv", "loan,capital,cuota\nA,0,50\n");
  ASSERT_EQ(tarvo({"import", book, "schedule", (dir / "s.csv").string()}).code, 0);
  const Outcome jan = tarvo({"run", book, "--period", "2026-01"});
  ASSERT_EQ(jan.code, 0) << jan.err;
  EXPECT_EQ(jan.err.find("warning"), std::string::npos) << jan.err;  // nothing closed before
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  // February with January's balance and principal reached: A charges the same 50 again.
  const Outcome feb = tarvo({"run", book, "--period", "2026-02", "--format", "json"});
  ASSERT_EQ(feb.code, 0) << feb.err;
  EXPECT_NE(feb.err.find("tarvo: warning: 1 loan charges the installment of closed period "
                         "2026-01 again with the same balance and amortizado: A; was the loan "
                         "ledger brought in?"),
            std::string::npos)
      << feb.err;
  const auto j = nlohmann::json::parse(feb.out);
  EXPECT_EQ(j["summary"]["repeats"]["count"], 1) << feb.out;
  EXPECT_EQ(j["summary"]["repeats"]["loans"], nlohmann::json::array({"A"}));
  // The ledger is brought in: the balance moved, no warning.
  spit(dir / "b.csv", "loan,concept,balance\nA,CUO,36450\n");
  ASSERT_EQ(tarvo({"import", book, "balances", (dir / "b.csv").string(), "--update"}).code, 0);
  const Outcome again = tarvo({"run", book, "--period", "2026-02"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.err.find("warning"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace tarvo::app

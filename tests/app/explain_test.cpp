// What a run says about the loans it called, and what can be read back of it afterwards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "app/explanation.h"
#include "calc/round.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

using json = nlohmann::json;

class Explain : public Cli {
 protected:
  // Three loans: N-1 with a balance of 0, N-2 without entries, interest or additional rate,
  // N-3 charged all three.
  std::string nothing_book() {
    return book_of(
        "nothing.db",
        {
            {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
            {"concept_configs",
             "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0,C3,0\n"},
            {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
            {"loans",
             "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
             "f_ult_int,tasa_adic,base_int\n"
             "N-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
             "N-2,E2,MEN,K,2025-01-01,1000,0,,12,0,,0,C\n"
             "N-3,E3,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"},
            {"schedule", "loan,capital,cuota\nN-1,100,120\nN-3,100,130\n"},
            {"balances", "loan,concept,balance\nN-2,C1,500\nN-3,C1,500\n"},
            {"settings", "scope,name,value\n,MSP:TpCalcInt,N\n"},
        });
  }
};

TEST_F(Explain, RunSummarySaysWhichLoansGotNothingAndWhy) {
  const std::string book = nothing_book();
  const Outcome j = tarvo({"run", book, "--period", "P1", "--format", "json", "--dry-run"});
  ASSERT_EQ(j.code, 0) << j.err;
  const json s = json::parse(j.out)["summary"];
  EXPECT_EQ(s["loans"], 3);
  EXPECT_EQ(s["rows"], 3);
  EXPECT_EQ(s["loans_without_rows"], 2);
  EXPECT_EQ(s["halts"], 0);
  EXPECT_EQ(s["without_rows"], json::parse(R"([
    {"count":1,"reasons":{"installment":"balance_not_positive","interest":"balance_not_positive",
                          "additional_charge":"balance_not_positive"}},
    {"count":1,"reasons":{"installment":"no_entry","interest":"no_interest",
                          "additional_charge":"no_rate"}}])"));

  const Outcome t = tarvo({"run", book, "--period", "P1", "--dry-run"});
  ASSERT_EQ(t.code, 0) << t.err;
  const std::string tail =
      "\n2 loans got nothing:\n"
      "  1 the balance is not positive\n"
      "  1 installment: no schedule entry reaches the amortized principal; interest: the loan "
      "bears no interest; additional charge: the additional rate is not above 0\n"
      "0 halts answered \"go on\"\n";
  ASSERT_GE(t.out.size(), tail.size());
  EXPECT_EQ(t.out.substr(t.out.size() - tail.size()), tail) << t.out;
  EXPECT_LT(t.out.find("\ntotals\n"), t.out.size() - tail.size());

  // CSV stays one line per posted row.
  const Outcome c = tarvo({"run", book, "--period", "P1", "--format", "csv", "--dry-run"});
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 4) << c.out;
}

TEST_F(Explain, RunSummaryCountsTheHaltsAnswered) {
  const std::string book = small_book();
  const Outcome j = tarvo(
      {"run", book, "--period", "P1", "--format", "json", "--dry-run", "--on-halt", "continue"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(json::parse(j.out)["summary"]["halts"], 1);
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
      const Outcome run =
          tarvo({"run", book, "--period", period, "--format", f, "--on-halt", "continue"});
      ASSERT_EQ(run.code, 0) << run.err;
      const std::string before = slurp(book);
      const Outcome shown = tarvo({"results", book, "--period", period, "--format", f});
      ASSERT_EQ(shown.code, 0) << shown.err;
      EXPECT_EQ(shown.out, run.out) << book << " " << f;
      EXPECT_NE(shown.err.find("period " + period + ": open, last run "), std::string::npos)
          << shown.err;
      EXPECT_EQ(slurp(book), before) << "results wrote into " << book;
    }
  }
  // Calls on several threads store what one thread stores.
  const Outcome one_thread = tarvo({"results", gen, "--period", "2026-01", "--format", "json"});
  ASSERT_EQ(tarvo({"run", gen, "--period", "2026-01", "--jobs", "4", "--format", "csv"}).code, 0);
  EXPECT_EQ(tarvo({"results", gen, "--period", "2026-01", "--format", "json"}).out, one_thread.out);

  // A dry run stores nothing: the results stay those of the last run.
  const Outcome last = tarvo({"results", demo, "--period", "2026-01", "--format", "json"});
  ASSERT_EQ(tarvo({"run", demo, "--period", "2026-01", "--dry-run", "--on-halt", "continue"}).code,
            0);
  EXPECT_EQ(tarvo({"results", demo, "--period", "2026-01", "--format", "json"}).out, last.out);

  const json one = json::parse(
      tarvo({"results", demo, "--period", "2026-01", "--loan", "PR-0009", "--format", "json"}).out);
  EXPECT_TRUE(one["rows"].empty());
  EXPECT_EQ(one["summary"]["loans"], 1);
  EXPECT_EQ(one["summary"]["loans_without_rows"], 1);
  const json e = json::parse(
      tarvo({"results", demo, "--period", "2026-01", "--employee", "E-06", "--format", "json"})
          .out);
  EXPECT_EQ(e["summary"]["halts"], 1);
  for (const json& r : e["rows"]) EXPECT_EQ(r["employee"], "E-06");
  EXPECT_FALSE(e["rows"].empty());
}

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

// Every loan of the demo's January, explained from its stored run: the reason of a concept not
// charged, or the figures of one that was.
TEST_F(Explain, ExplainSaysWhyEachDemoLoanGotWhatItGot) {
  const std::string demo = demo_book();
  struct Case {
    const char* loan;
    std::vector<const char*> shows;
  };
  const Case cases[] = {
      {"PR-0001",
       {"installment: charged 1090.00 as concept C100", "4 entries read",
        "Round(8000 x 0.009863013698630137) = 79", "12 % a year over a 365-day year",
        "(2 / 100 x 12000 x 30 days x 1) / (1 x 1000)"}},
      {"PR-0002", {"additional charge: nothing, the concept is blank"}},
      {"PR-0003", {"interest: charged 40.00 as concept C101", "mode V takes off 10"}},
      {"PR-0004", {"installment: nothing, no schedule entry reaches the amortized principal"}},
      {"PR-0005",
       {"days from 2025-12-30 to 2026-01-30: 31 days (actual)", "15 % a year",
        "additional charge: nothing, the additional rate is not above 0",
        "setting MSP:TpCalcInt = \"D\" (set in the book)"}},
      {"PR-0006",
       {"interest: nothing, the interest is not yet due", "last interest date 2026-01-15 plus 30",
        "1 halt answered \"go on\""}},
      {"PR-0007", {"installment: charged 472.00"}},
      {"PR-0008", {"installment: charged 825.00"}},
      {"PR-0009",
       {"installment: nothing, the balance is not positive",
        "interest: nothing, the balance is not positive"}},
      {"PR-0010", {"interest: nothing, the loan bears no interest"}},
      {"PR-0011", {"installment: nothing, the balance is not positive"}},
      {"PR-0012",
       {"additional charge: nothing, the loan amount is not above the minimum", "applies above"}},
  };
  for (const Case& c : cases) {
    const Outcome t = tarvo({"explain", demo, "--period", "2026-01", "--loan", c.loan});
    ASSERT_EQ(t.code, 0) << c.loan << ": " << t.err;
    EXPECT_EQ(t.out.rfind(std::string("loan ") + c.loan + " of employee ", 0), 0u) << t.out;
    for (const char* s : c.shows)
      EXPECT_NE(t.out.find(s), std::string::npos) << c.loan << ":\n" << t.out;
    const Outcome j =
        tarvo({"explain", demo, "--period", "2026-01", "--loan", c.loan, "--format", "json"});
    ASSERT_EQ(j.code, 0) << c.loan << ": " << j.err;
    EXPECT_EQ(json::parse(j.out)["loan"], c.loan);
  }
  const json five = json::parse(
      tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0005", "--format", "json"}).out);
  EXPECT_EQ(five["inputs"]["last_interest_date"], "2025-12-30");
  EXPECT_EQ(five["concepts"]["interest"]["amount"], 178.0);
  EXPECT_EQ(five["concepts"]["interest"]["figures"]["to"], "2026-01-30");
  EXPECT_EQ(five["concepts"]["additional_charge"]["reason"], "no_rate");
  EXPECT_EQ(five["settings"][0],
            json::parse(R"({"name":"MSP:TpCalcInt","value":"D","default":false})"));
}

TEST_F(Explain, ExplainOfALoanUnknownOrNotRun) {
  const std::string demo = demo_book();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"unknown loan", {"--period", "2026-01", "--loan", "PR-9999"}, "unknown loan \"PR-9999\""},
      {"period not run",
       {"--period", "2026-02", "--loan", "PR-0001"},
       "loan \"PR-0001\" is not in the stored run of period \"2026-02\""},
      {"unknown period", {"--period", "2031-01", "--loan", "PR-0001"}, "unknown period"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"explain", demo};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_TRUE(r.out.empty()) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
}

// For every amount a generated book's run charged, the figures that the explanation gives make
// that amount again: the installment is the chosen entry's (or the balance it was capped to),
// the interest Round(balance x factor) less what mode V took off, the additional charge its
// factors' product.
TEST_F(Explain, ExplainedFiguresMakeEveryChargedAmount) {
  const std::string gen = (dir / "gen.db").string();
  ASSERT_EQ(tarvo({"gen", gen, "--loans", "2000", "--entries", "24"}).code, 0);
  const Outcome run =
      tarvo({"run", gen, "--period", "2026-01", "--format", "json", "--on-halt", "continue"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::set<std::string> loans;
  const json ran = json::parse(run.out);
  for (const json& r : ran["rows"]) loans.insert(r["loan"].get<std::string>());
  ASSERT_GT(loans.size(), 100u);
  std::map<std::string, int> checked;
  for (const std::string& loan : loans) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    ASSERT_NE(f, nullptr);
    Output out(f);
    const Result<void> r = explain({gen, "2026-01", loan, true}, out);
    std::fclose(f);
    const std::string text(buf, size);
    std::free(buf);
    ASSERT_TRUE(r) << loan;
    const json e = json::parse(text);
    const json& c = e["concepts"];
    if (c["installment"].contains("amount")) {
      const json& g = c["installment"]["figures"];
      const double entry = g["entry_installment"], balance = g["capped_with_balance"];
      EXPECT_EQ(c["installment"]["amount"].get<double>(), balance < entry ? balance : entry)
          << loan;
      ++checked["installment"];
    }
    if (c["interest"].contains("amount")) {
      const json& g = c["interest"]["figures"];
      const double rounded =
          calc::round_whole(g["balance"].get<double>() * g["factor"].get<double>());
      EXPECT_EQ(g["rounded"].get<double>(), rounded) << loan;
      EXPECT_EQ(c["interest"]["amount"].get<double>(),
                (rounded > 0 ? rounded : 0) - g["reduction_v"].get<double>())
          << loan;
      const double factor =
          g["rate"].get<double>() / 100 / g["year_base"].get<double>() * g["days"].get<double>();
      EXPECT_EQ(g["factor"].get<double>(), factor) << loan;
      ++checked["interest"];
    }
    if (c["additional_charge"].contains("amount")) {
      const json& g = c["additional_charge"]["figures"];
      const double charge = (g["rate"].get<double>() / 100 * g["loan_amount"].get<double>() *
                             g["days"].get<int>() * g["factor"].get<double>()) /
                            (g["divisor"].get<double>() * 1000);
      EXPECT_EQ(c["additional_charge"]["amount"].get<double>(), charge) << loan;
      ++checked["additional_charge"];
    }
  }
  // Each kind of amount was met many times.
  for (const char* k : {"installment", "interest", "additional_charge"})
    EXPECT_GT(checked[k], 50) << k;
}

}  // namespace
}  // namespace tarvo::app

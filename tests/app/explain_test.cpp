// What a run says about the loans it called, and what can be read back of it afterwards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "app/explain/explanation.h"
#include "app/show/reason.h"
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
      "  1 loan: the balance is not positive\n"
      "  1 loan: no schedule entry reaches the amortized principal (installment); the loan "
      "bears no interest (interest); the additional rate is not above 0 (additional charge)\n"
      "no halt messages\n";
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

// A run of a payroll type without loans is a run all the same: stored, listed, and shown
// again as it printed itself.
TEST_F(Explain, ARunThatCalledNoLoanIsShownAgain) {
  const std::string book = small_book();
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
  EXPECT_EQ(all.out.rfind("period S1: the run of ", 0), 0u) << all.out;
  EXPECT_NE(all.out.find(" called no loan\n"), std::string::npos) << all.out;
  EXPECT_EQ(tarvo({"explain", book, "--period", "S1", "--all", "--format", "json"}).out, "[]\n");
  const Outcome one = tarvo({"explain", book, "--period", "S1", "--loan", "L-1"});
  EXPECT_EQ(one.code, 2);
  EXPECT_NE(one.err.find("is not in the stored run of period \"S1\", which called no loan"),
            std::string::npos)
      << one.err;
  const Outcome report = tarvo({"report", book, "--period", "S1", "--output", "-"});
  EXPECT_EQ(report.code, 0) << report.err;
  EXPECT_NE(report.out.find("0 loans called, 0 rows posted"), std::string::npos);
  EXPECT_EQ(report.out.find("earlier release"), std::string::npos);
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
      {"PR-0003",
       {"interest: charged 40.00 as concept C101",
        "mode V takes off Round((installment 1060 - interest 50) x 0.01) = 10, leaving 40"}},
      {"PR-0004", {"installment: nothing, no schedule entry reaches the amortized principal"}},
      {"PR-0005",
       {"days from 2025-12-30 to 2026-01-30 (where the period's 30 days end): 31 days (actual)",
        "15 % a year",
        "due test: last interest date 2025-12-30 + 30 days of interest period = "
        "2026-01-29, not after the period's last day 2026-01-31",
        "additional charge: nothing, the additional rate is not above 0",
        "setting MSP:TpCalcInt = \"D\" (set in the book)"}},
      {"PR-0006",
       {"interest: nothing, the interest is not yet due", "due from 2026-02-14",
        "setting MSPDEBUGINT = \"S\" (set in the book)",
        "1 halt answered \"go on\":\n  Prestamo PR-0006"}},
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
  // The cases are every loan of the demo's run, each with its reasons or its derivation.
  std::set<std::string> run_loans, case_loans;
  for (const json& e : json::parse(
           tarvo({"explain", demo, "--period", "2026-01", "--all", "--format", "json"}).out))
    run_loans.insert(e["loan"].get<std::string>());
  for (const Case& c : cases) case_loans.insert(c.loan);
  EXPECT_EQ(case_loans, run_loans);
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
// factors' product. All the loans come in one JSON document (explain --all).
TEST_F(Explain, ExplainedFiguresMakeEveryChargedAmount) {
  // The whole book under the sanitizers too (about 40 s there, 3 s without).
  const std::string loans = "10000";
  const std::string gen = (dir / "gen.db").string();
  ASSERT_EQ(tarvo({"gen", gen, "--loans", loans, "--entries", "24"}).code, 0);
  const Outcome run = tarvo({"run", gen, "--period", "2026-01", "--format", "json", "--on-halt",
                             "continue", "--jobs", "2"});
  ASSERT_EQ(run.code, 0) << run.err;
  const Outcome explained =
      tarvo({"explain", gen, "--period", "2026-01", "--all", "--format", "json"});
  ASSERT_EQ(explained.code, 0) << explained.err;
  const json ran = json::parse(run.out);
  const json all = json::parse(explained.out);
  ASSERT_EQ(all.size(), std::stoul(loans));

  // The rows each loan posted, as the run printed them.
  std::map<std::string, std::vector<std::pair<std::string, double>>> posted;
  for (const json& r : ran["rows"])
    posted[r["loan"].get<std::string>()].emplace_back(r["concept"], r["amount"].get<double>());
  std::map<std::string, int> checked;
  for (const json& e : all) {
    const std::string loan = e["loan"];
    const json& c = e["concepts"];
    // The explained amounts are the rows posted, in their order.
    std::vector<std::pair<std::string, double>> amounts;
    for (const char* k : {"installment", "interest", "additional_charge"}) {
      if (c[k].contains("amount")) amounts.emplace_back(c[k]["concept"], c[k]["amount"]);
    }
    EXPECT_EQ(amounts, posted[loan]) << loan;
    if (c["installment"].contains("amount")) {
      const json& g = c["installment"]["figures"];
      const double entry = g["entry_installment"], balance = g["capped_with_balance"];
      EXPECT_EQ(c["installment"]["amount"].get<double>(), balance < entry ? balance : entry)
          << loan;
      EXPECT_GE(g["principal_reached"].get<double>(), g["amortized"].get<double>()) << loan;
      EXPECT_EQ(g["chosen_entry"], g["entries_read"]) << loan;
      ++checked["installment"];
    }
    if (c["interest"].contains("amount")) {
      const json& g = c["interest"]["figures"];
      const double factor = g["factor"];
      const double rounded = calc::round_whole(g["balance"].get<double>() * factor);
      EXPECT_EQ(g["rounded"].get<double>(), rounded) << loan;
      double reduction = 0;
      if (g["method"] == 1 && e["inputs"]["interest_mode"] == "V") {
        const double cuota = g["installment_v"];
        if (cuota > 0)
          reduction = calc::round_whole((cuota - (rounded > 0 ? rounded : 0)) * factor);
      }
      EXPECT_EQ(g["reduction_v"].get<double>(), reduction) << loan;
      EXPECT_EQ(c["interest"]["amount"].get<double>(), (rounded > 0 ? rounded : 0) - reduction)
          << loan;
      EXPECT_EQ(factor, g["rate"].get<double>() / 100 / g["year_base"].get<double>() *
                            g["days"].get<double>())
          << loan;
      ++checked[g["method"] == 1 ? "interest, period days" : "interest, elapsed days"];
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
  for (const char* k :
       {"installment", "interest, period days", "interest, elapsed days", "additional_charge"})
    EXPECT_GT(checked[k], 50) << k;
}

// A book with a loan for each reason the plug-in gives, in the stored run and in a dry run:
// explain names the reason in words and by its key. The table lists every reason a book can
// show; "not reached" is only the trace's state before the call decides, and a balance that
// turns 0 between the call's queries cannot come from a book (tests/reason_test.cpp has both).
TEST_F(Explain, ExplainGivesEachReason) {
  const std::string book = book_of(
      "reasons.db",
      {
          {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\nZERO,0,1,30\n"},
          {"concept_configs",
           "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0,C3,0\n"
           "KB,C1,,0,,0\nKM,C1,C2,0,C3,5000\n"},
          {"periods",
           "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"
           "P0,ZERO,2026-01-01,2026-01-31\n"},
          {"loans",
           "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
           "f_ult_int,tasa_adic,base_int\n"
           "R-ALL,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"
           "R-BAL,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"
           "R-BLANK,E1,MEN,KB,2025-01-01,1000,0,A,12,0,,2,C\n"
           "R-ENTRY0,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"
           "R-MIN,E1,MEN,KM,2025-01-01,1000,0,A,12,0,,2,C\n"
           "R-NAN,E1,ZERO,K,2025-01-01,1000,0,A,12,0,,2,C\n"
           "R-NOENTRY,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"
           "R-NOINT,E1,MEN,K,2025-01-01,1000,0,,12,0,,2,C\n"
           "R-NOLAST,E3,MEN,K,,1000,0,A,12,0,,2,C\n"
           "R-NORATE,E1,MEN,K,2025-01-01,1000,0,A,12,0,,0,C\n"
           "R-NOTDUE,E2,MEN,K,2025-01-01,1000,0,A,12,30,2026-01-15,2,C\n"
           "R-ZERO,E1,MEN,K,2025-01-01,1000,0,A,0,0,,2,C\n"},
          {"schedule",
           "loan,capital,cuota\nR-ALL,100,120\nR-BAL,100,120\nR-BLANK,100,120\nR-ENTRY0,100,0\n"
           "R-MIN,100,120\nR-NAN,100,120\nR-NOINT,100,120\nR-NOLAST,100,120\nR-NORATE,100,120\n"
           "R-NOTDUE,100,120\nR-ZERO,100,120\n"},
          {"balances",
           "loan,concept,balance\nR-ALL,C1,500\nR-BLANK,C1,500\nR-ENTRY0,C1,500\nR-MIN,C1,500\n"
           "R-NAN,C1,500\nR-NOENTRY,C1,500\nR-NOINT,C1,500\nR-NOLAST,C1,500\nR-NORATE,C1,500\n"
           "R-NOTDUE,C1,500\nR-ZERO,C1,500\n"},
          {"settings",
           "scope,name,value\n,MSP:TpCalcInt,N\nE2,MSP:TpCalcInt,D\nE2,MSPDEBUGINT,S\n"
           "E3,MSP:TpCalcInt,D\n"},
      });
  for (const char* p : {"P1", "P0"})
    ASSERT_EQ(tarvo({"run", book, "--period", p, "--on-halt", "continue", "--format", "csv"}).code,
              0);
  struct Case {
    const char* loan;
    const char* period;
    Concept of;
    std::int32_t reason;
  };
  const Case cases[] = {
      {"R-ALL", "P1", Concept::installment, TARVO_REASON_CHARGED},
      {"R-ALL", "P1", Concept::interest, TARVO_REASON_CHARGED},
      {"R-ALL", "P1", Concept::additional_charge, TARVO_REASON_CHARGED},
      {"R-BAL", "P1", Concept::installment, TARVO_REASON_BALANCE_NOT_POSITIVE},
      {"R-BAL", "P1", Concept::additional_charge, TARVO_REASON_BALANCE_NOT_POSITIVE},
      {"R-NOENTRY", "P1", Concept::installment, TARVO_REASON_NO_ENTRY},
      {"R-ENTRY0", "P1", Concept::installment, TARVO_REASON_ENTRY_NOT_POSITIVE},
      {"R-NOINT", "P1", Concept::interest, TARVO_REASON_NO_INTEREST},
      {"R-BLANK", "P1", Concept::interest, TARVO_REASON_CONCEPT_BLANK},
      {"R-BLANK", "P1", Concept::additional_charge, TARVO_REASON_CONCEPT_BLANK},
      {"R-NOTDUE", "P1", Concept::interest, TARVO_REASON_NOT_DUE},
      {"R-NOLAST", "P1", Concept::interest, TARVO_REASON_NO_LAST_DATE},
      {"R-ZERO", "P1", Concept::interest, TARVO_REASON_NOT_POSITIVE},
      {"R-NORATE", "P1", Concept::additional_charge, TARVO_REASON_NO_RATE},
      {"R-MIN", "P1", Concept::additional_charge, TARVO_REASON_NOT_ABOVE_MINIMUM},
      {"R-NAN", "P0", Concept::additional_charge, TARVO_REASON_NOT_FINITE},
  };
  std::set<std::int32_t> shown;
  const std::string before = slurp(book);
  for (const Case& c : cases) {
    const std::string name = std::string(c.loan) + " " + std::string(concept_key(c.of));
    for (const bool dry : {false, true}) {
      std::vector<std::string> args{"explain", book, "--period", c.period, "--loan", c.loan};
      if (dry) args.push_back("--dry-run");
      const Outcome t = tarvo(args);
      ASSERT_EQ(t.code, 0) << name << ": " << t.err;
      const std::string head = "\n" + std::string(concept_words(c.of)) + ": " +
                               (c.reason == TARVO_REASON_CHARGED
                                    ? std::string("charged ")
                                    : "nothing, " + std::string(reason_words(c.reason)) + "\n");
      EXPECT_NE(t.out.find(head), std::string::npos) << name << (dry ? " (dry)" : "") << ":\n"
                                                     << t.out;
      args.insert(args.end(), {"--format", "json"});
      const Outcome j = tarvo(args);
      ASSERT_EQ(j.code, 0) << name << ": " << j.err;
      EXPECT_EQ(json::parse(j.out)["concepts"][std::string(concept_key(c.of))]["reason"],
                reason_key(c.reason))
          << name << (dry ? " (dry)" : "");
    }
    shown.insert(c.reason);
  }
  EXPECT_EQ(slurp(book), before) << "explain wrote into the book";
#define TARVO_REASON_SHOWN_(NAME, value, key, words) \
  EXPECT_TRUE((value) == TARVO_REASON_NOT_REACHED || shown.count(value)) << key;
  TARVO_TRACE_REASONS(TARVO_REASON_SHOWN_)
#undef TARVO_REASON_SHOWN_

  // The not-due loan says from when it is due and shows its halt; the one without an interest
  // date says so.
  const Outcome due = tarvo({"explain", book, "--period", "P1", "--loan", "R-NOTDUE"});
  EXPECT_NE(due.out.find("due from 2026-02-14"), std::string::npos) << due.out;
  EXPECT_NE(due.out.find("1 halt answered \"go on\":\n  Prestamo R-NOTDUE empleado E2"),
            std::string::npos)
      << due.out;
  EXPECT_NE(due.out.find("setting MSPDEBUGINT = \"S\" (set in the book)"), std::string::npos)
      << due.out;

  // A halt answered "end": the run stops there, says at which loan, and keeps the book as it
  // was, so that explain still shows the run before.
  const Outcome stopped = tarvo({"run", book, "--period", "P1", "--on-halt", "stop"});
  EXPECT_EQ(stopped.code, 3);
  EXPECT_NE(stopped.err.find("stopped at the halt of loan \"R-NOTDUE\": the book is unchanged"),
            std::string::npos)
      << stopped.err;
  EXPECT_EQ(slurp(book), before);
  const Outcome asked = tarvo({"run", book, "--period", "P1", "--on-halt", "ask"}, "e\n");
  EXPECT_EQ(asked.code, 3) << asked.err;
  EXPECT_EQ(slurp(book), before);
}

// A dry run calls the plug-in now on the book as it is: on a book unchanged since its run it
// says what the stored run says, word for word after its head; after a change it shows the
// change while the stored explanation does not; and it never writes into the book.
TEST_F(Explain, DryRunCallsThePluginOnTheBookAsItIsNow) {
  const std::string demo = demo_book();
  const std::string before = slurp(demo);
  const auto body = [](const std::string& text) {  // without the head's second line
    const std::size_t a = text.find('\n'), b = text.find('\n', a + 1);
    return text.substr(0, a) + text.substr(b);
  };
  for (const char* loan : {"PR-0001", "PR-0002", "PR-0003", "PR-0004", "PR-0005", "PR-0006",
                           "PR-0007", "PR-0008", "PR-0009", "PR-0010", "PR-0011", "PR-0012"}) {
    const Outcome stored = tarvo({"explain", demo, "--period", "2026-01", "--loan", loan});
    const Outcome dry =
        tarvo({"explain", demo, "--period", "2026-01", "--loan", loan, "--dry-run"});
    ASSERT_EQ(dry.code, 0) << loan << ": " << dry.err;
    EXPECT_TRUE(dry.err.empty()) << loan << ": " << dry.err;
    EXPECT_NE(dry.out.find("\n  a dry run: the plug-in called now on the book as it is, not the "
                           "stored run; nothing written\n"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(body(dry.out), body(stored.out)) << loan;
    json s = json::parse(
        tarvo({"explain", demo, "--period", "2026-01", "--loan", loan, "--format", "json"}).out);
    json d = json::parse(tarvo({"explain", demo, "--period", "2026-01", "--loan", loan, "--format",
                                "json", "--dry-run"})
                             .out);
    EXPECT_EQ(d["dry_run"], true);
    EXPECT_EQ(s["dry_run"], false);
    for (json* j : {&s, &d}) {
      j->erase("dry_run");
      j->erase("run_at");
    }
    EXPECT_EQ(d, s) << loan;
  }
  EXPECT_EQ(slurp(demo), before) << "a dry run wrote into the book";

  // A balance changed since the run: the dry run shows the new one, the stored run the old.
  spit(dir / "b.csv", "loan,concept,balance\nPR-0001,C100,500\n");
  ASSERT_EQ(tarvo({"import", demo, "balances", (dir / "b.csv").string(), "--update"}).code, 0);
  const Outcome dry =
      tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0001", "--dry-run"});
  EXPECT_NE(dry.out.find("balance answered     500.00"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("installment: charged 500.00"), std::string::npos) << dry.out;
  const Outcome stored = tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0001"});
  EXPECT_NE(stored.out.find("installment: charged 1090.00"), std::string::npos) << stored.out;

  // A closed period and a period never run can be looked at; every loan of the period comes
  // in one array.
  const std::string changed = slurp(demo);
  for (const char* p : {"2025-12", "2026-02"}) {
    const Outcome all =
        tarvo({"explain", demo, "--period", p, "--all", "--dry-run", "--format", "json"});
    ASSERT_EQ(all.code, 0) << p << ": " << all.err;
    const json a = json::parse(all.out);
    ASSERT_EQ(a.size(), 12u) << p;
    EXPECT_EQ(a[0]["loan"], "PR-0001");
    EXPECT_EQ(a[11]["loan"], "PR-0012");
    EXPECT_EQ(a[0]["period"], p);
  }
  EXPECT_EQ(slurp(demo), changed) << "a dry run wrote into the book";

  const Outcome never = tarvo({"explain", demo, "--period", "2026-02", "--all"});
  EXPECT_EQ(never.code, 2);
  EXPECT_NE(never.err.find("period \"2026-02\" has no stored run"), std::string::npos) << never.err;
}

// Several loans at once: each in turn, in the order asked, as one document; a bad one among
// them is refused before anything is written.
TEST_F(Explain, SeveralLoansAtOnce) {
  const std::string demo = demo_book();
  const Outcome one = tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0003"});
  const Outcome two = tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0001"});
  const Outcome both =
      tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0003", "--loan", "PR-0001"});
  ASSERT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(both.out, one.out + "\n" + two.out);
  const json j = json::parse(tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0003",
                                    "--loan", "PR-0001", "--format", "json"})
                                 .out);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0], json::parse(tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0003",
                                     "--format", "json"})
                                  .out));
  const json all =
      json::parse(tarvo({"explain", demo, "--period", "2026-01", "--all", "--format", "json"}).out);
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[2], j[0]);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"an unknown loan among good ones",
       {"--loan", "PR-0001", "--loan", "PR-9999"},
       "unknown loan \"PR-9999\""},
      {"neither --loan nor --all", {}, "name the loan to explain with --loan KEY, or give --all"},
      {"both --loan and --all", {"--loan", "PR-0001", "--all"}, "--all and --loan cannot go"},
      {"an unknown period", {"--all", "--period", "2025-11"}, "unknown period"},
      {"a dry run of a loan of another payroll type",
       {"--period", "2026-01A", "--loan", "PR-0001", "--dry-run"},
       "loan \"PR-0001\" is of payroll type \"MEN\"; period \"2026-01A\" is of \"QUI\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"explain", demo};
    if (std::find(c.args.begin(), c.args.end(), "--period") == c.args.end())
      args.insert(args.end(), {"--period", "2026-01"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
}  // namespace tarvo::app

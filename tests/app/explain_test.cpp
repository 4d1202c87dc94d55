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

// The hair book (cli_fixture.h): where the amortized and a running total show alike to the cent
// but the walk went the other way, explain shows both in full and which entry it charged; where
// the walk stopped as the cents say, nothing more.
TEST_F(Explain, ExplainShowsTotalsInFullWhereTheCentsAgreeButTheWalkPassed) {
  const std::string book = hair_book();
  struct Case {
    const char* loan;
    const char* shows;   // nullptr: no line "in full"
    const char* before;  // JSON principal_before, nullptr for null
  };
  const Case cases[] = {
      {"H-1",
       "  in full: entry 3's running total 1080.3899999999999 lies below the amortized 1080.39, "
       "though both show as 1080.39: the walk compares them in full, so it passed entry 3 and "
       "charged entry 4, the first whose total (1440.52) reaches it\n",
       "1080.3899999999999"},
      {"H-5",
       "  in full: the principal reached 0.7999999999999999 lies below the amortized 0.8, though "
       "both show as 0.80: the walk compares them in full, so it passed the last entry and found "
       "none to charge\n",
       nullptr},
      {"H-4", nullptr, "0.1"},    // stopped at the total 0.30000000000000004 that 0.3 means
      {"H-2", nullptr, nullptr},  // stopped at the first entry
  };
  ASSERT_EQ(tarvo({"run", book, "--period", "P1"}).code, 0);
  for (const bool dry : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.loan) + (dry ? " (dry run)" : " (stored run)"));
      std::vector<std::string> args = {"explain", book, "--period", "P1", "--loan", c.loan};
      if (dry) args.push_back("--dry-run");
      const Outcome t = tarvo(args);
      ASSERT_EQ(t.code, 0) << t.err;
      EXPECT_NE(t.out.find("amortized (the principal total through the entry to charge)"),
                std::string::npos)
          << t.out;
      if (c.shows) {
        EXPECT_NE(t.out.find(c.shows), std::string::npos) << t.out;
      } else {
        EXPECT_EQ(t.out.find("in full:"), std::string::npos) << t.out;
      }
      args.insert(args.end(), {"--format", "json"});
      const json f = json::parse(tarvo(args).out)["concepts"]["installment"]["figures"];
      EXPECT_EQ(f["principal_before"].dump(), c.before ? c.before : "null");
    }
  }
  // A schedule changed since the stored run no longer gives the total the call reached: the
  // figure is not taken from it.
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec("UPDATE schedule SET capital = 360.14 WHERE loan = 'H-1' AND seq = 4");
  }
  const Outcome t = tarvo({"explain", book, "--period", "P1", "--loan", "H-1"});
  ASSERT_EQ(t.code, 0) << t.err;
  EXPECT_EQ(t.out.find("in full:"), std::string::npos) << t.out;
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

}  // namespace
}  // namespace tarvo::app

// The charges of a run that look wrong against the same loan's latest closed period: told
// after the output of every run, dry or writing, in the JSON summary, by `results` and in the
// report, with thresholds that are book settings; a warning never changes an amount.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace tarvo::app {
namespace {

struct Case {
  const char* name;
  const char* loan;
  const char* says;  // a line of the run's warnings; empty: no warning names the loan
};

// January after November and December closed, each loan's interest by the period's 30 days
// (12 % a year on the balance of C1, 360 days a year but loan M's 365) unless said otherwise.
const Case kCases[] = {
    {"switched to elapsed days with no last interest date: 434 days", "M",
     "loan M: interest reckoned over 434 days, more than 2 times the period's 30 days"},
    {"the switch charges 571.00 after 39.00", "M",
     "loan M: concept C2 charged 571.00 against 39.00 in closed period 2025-12 (14.6 times)"},
    {"the switch changes the method", "M",
     "loan M: interest by elapsed days since the last interest date, by period days in closed "
     "period 2025-12"},
    {"4 times and 15.00 more", "J1",
     "loan J1: concept C2 charged 20.00 against 5.00 in closed period 2025-12 (4 times)"},
    {"4 times but only 9.00 more", "J2", ""},
    {"charged after two closed months without it", "F",
     "loan F: concept C2 charged 5.00, none in closed periods 2025-11 and 2025-12"},
    {"charged after one closed month without it", "G", ""},
    {"the same as December", "S", ""},
};

class AmountWarnings : public Cli {
 protected:
  std::string book() {
    const std::string b = book_of(
        "warn.db", {{"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
                    {"concept_configs", "id,cpt_cuota,cpt_int\nK,C1,C2\n"},
                    {"periods",
                     "id,payroll_type,first_day,last_day\n2025-11,MEN,2025-11-01,2025-11-30\n"
                     "2025-12,MEN,2025-12-01,2025-12-31\n2026-01,MEN,2026-01-01,2026-01-31\n"},
                    {"loans",
                     "loan,employee,payroll_type,config,f_ini_int,tp_int,tasa_int,per_i,f_ult_int,"
                     "base_int\n"
                     "F,E1,MEN,K,2024-11-22,A,12,30,,C\n"
                     "G,E1,MEN,K,2024-11-22,A,12,30,,C\n"
                     "J1,E1,MEN,K,2024-11-22,A,12,30,,C\n"
                     "J2,E1,MEN,K,2024-11-22,A,12,30,,C\n"
                     "M,E2,MEN,K,2024-11-22,A,12,30,,J\n"
                     "S,E1,MEN,K,2024-11-22,A,12,30,,C\n"},
                    {"balances",
                     "loan,concept,balance\nF,C1,0\nG,C1,500\nJ1,C1,500\nJ2,C1,300\nM,C1,4000\n"
                     "S,C1,1000\n"},
                    {"settings", "scope,name,value\n,MSP:TpCalcInt,N\n"}});
    // The balances stay as each month sets them: the office brings its ledger in.
    EXPECT_EQ(tarvo({"set", b, "tarvo.ledger", "external"}).code, 0);
    for (const char* p : {"2025-11", "2025-12"}) {
      if (std::string(p) == "2025-12") balances("loan,concept,balance\nG,C1,0\n");
      EXPECT_EQ(tarvo({"run", b, "--period", p}).code, 0);
      EXPECT_EQ(tarvo({"close", b, "--period", p}).code, 0);
    }
    balances("loan,concept,balance\nF,C1,500\nG,C1,500\nJ1,C1,2000\nJ2,C1,1200\n");
    const Outcome set = tarvo({"set", b, "MSP:TpCalcInt", "D", "--employee", "E2"});
    EXPECT_EQ(set.code, 0) << set.err;
    return b;
  }
  void balances(const std::string& csv) {
    spit(dir / "b.csv", csv);
    const Outcome r = tarvo(
        {"import", (dir / "warn.db").string(), "balances", (dir / "b.csv").string(), "--update"});
    EXPECT_EQ(r.code, 0) << r.err;
  }
  static void expect_cases(const std::string& said) {
    for (const Case& c : kCases) {
      if (*c.says) {
        EXPECT_NE(said.find(c.says), std::string::npos) << c.name << "\n" << said;
      } else {
        EXPECT_EQ(said.find("loan " + std::string(c.loan) + ":"), std::string::npos)
            << c.name << "\n"
            << said;
      }
    }
  }
  static std::string words_of(const nlohmann::json& summary) {
    std::string s;
    for (const auto& w : summary.value("warnings", nlohmann::json::array()))
      s += w["words"].get<std::string>() + "\n";
    return s;
  }
};

TEST_F(AmountWarnings, EveryRunTellsThemDryOrWriting) {
  const std::string b = book();
  const Outcome dry = tarvo({"run", b, "--period", "2026-01", "--dry-run", "--format", "json"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  expect_cases(dry.err);
  const auto dj = nlohmann::json::parse(dry.out)["summary"];
  expect_cases(words_of(dj));
  std::vector<std::string> kinds;
  for (const auto& w : dj["warnings"])
    if (w["loan"] == "M") kinds.push_back(w["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"interest_days", "amount_jump", "method_changed"}));

  const Outcome wet = tarvo({"run", b, "--period", "2026-01", "--format", "json"});
  ASSERT_EQ(wet.code, 0) << wet.err;
  expect_cases(wet.err);
  EXPECT_EQ(nlohmann::json::parse(wet.out)["summary"]["warnings"], dj["warnings"]);
  // `results` gives them again from what the book keeps, and the report among its exceptions.
  const Outcome shown = tarvo({"results", b, "--period", "2026-01", "--format", "json"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out, wet.out);
  const Outcome report = tarvo({"report", b, "--period", "2026-01", "-o", "-"});
  ASSERT_EQ(report.code, 0) << report.err;
  EXPECT_NE(report.out.find("id=\"amount-warnings\""), std::string::npos);
  EXPECT_NE(report.out.find("loan M: interest reckoned over 434 days"), std::string::npos)
      << report.out;
}

TEST_F(AmountWarnings, ThresholdsAreBookSettingsAndChangeNoAmount) {
  const std::string b = book();
  const auto csv = [&] {
    return tarvo({"run", b, "--period", "2026-01", "--dry-run", "--format", "csv"});
  };
  const Outcome before = csv();
  ASSERT_NE(before.err.find("loan J1:"), std::string::npos) << before.err;
  for (const char* s : {"tarvo.warn_amount_times=5", "tarvo.warn_interest_days=20"}) {
    const std::string kv = s;
    const std::size_t eq = kv.find('=');
    const Outcome set = tarvo({"set", b, kv.substr(0, eq), kv.substr(eq + 1)});
    ASSERT_EQ(set.code, 0) << set.err;
  }
  const Outcome after = csv();
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(after.err.find("loan J1:"), std::string::npos) << after.err;
  EXPECT_EQ(after.err.find("interest reckoned"), std::string::npos) << after.err;
  EXPECT_NE(after.err.find("loan M: concept C2 charged 571.00"), std::string::npos) << after.err;
}

// The repeat warning (the installment of the closed period again, from its balance and
// principal reached) is given before posting too.
TEST_F(AmountWarnings, ADryRunPointsOutARepeatedMonth) {
  const std::string b = book();
  spit(dir / "s.csv", "loan,capital,cuota\nS,0,50\n");
  ASSERT_EQ(tarvo({"import", b, "schedule", (dir / "s.csv").string()}).code, 0);
  ASSERT_EQ(tarvo({"reopen", b, "--period", "2025-12"}).code, 0);
  ASSERT_EQ(tarvo({"run", b, "--period", "2025-12"}).code, 0);
  ASSERT_EQ(tarvo({"close", b, "--period", "2025-12"}).code, 0);
  const char* says =
      "tarvo: warning: 1 loan charges the installment of closed period 2025-12 again with the "
      "same balance and amortizado: S; was the loan ledger brought in?";
  const Outcome dry = tarvo({"run", b, "--period", "2026-01", "--dry-run", "--format", "json"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.err.find(says), std::string::npos) << dry.err;
  const auto j = nlohmann::json::parse(dry.out)["summary"];
  EXPECT_EQ(j["repeats"]["loans"], nlohmann::json::array({"S"})) << j;
  const Outcome wet = tarvo({"run", b, "--period", "2026-01", "--format", "json"});
  EXPECT_NE(wet.err.find(says), std::string::npos) << wet.err;
  EXPECT_EQ(nlohmann::json::parse(wet.out)["summary"]["repeats"], j["repeats"]);
}

}  // namespace
}  // namespace tarvo::app

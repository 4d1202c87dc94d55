// The month after a close in a book whose office brings its loan ledger in, run before the
// ledger was: every loan charges the closed month's installment again from the same balance
// and principal reached. The writing run, the dry run and `results` count the same loans and
// name the same first ones, in key order, loan by loan against that loan's own rows (the runs
// on standard error too).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// Keys whose byte order is not the order they were written in: digits after a dash, a small
// letter, a letter beyond ASCII.
std::vector<std::string> loan_keys() {
  std::vector<std::string> keys;
  for (int i = 1; i <= 27; ++i) keys.push_back("L-" + std::to_string(i));
  keys.insert(keys.end(), {"l-1", "\xC3\x91-1", "Z"});
  return keys;
}

class Repeats : public Cli {
 protected:
  // January run and closed, February open; each loan its own installment (50 + its place).
  std::string book() {
    std::string loans =
        "loan,employee,payroll_type,config,f_ini_int,tp_int,tasa_int,per_i,f_ult_int,"
        "base_int\n";
    std::string schedule = "loan,capital,cuota\n";
    std::string balances = "loan,concept,balance\n";
    int place = 0;
    for (const std::string& k : loan_keys()) {
      loans += k + ",E1,MEN,K,2025-11-22,A,12,30,,C\n";
      schedule += k + ",0," + std::to_string(50 + place++) + "\n";
      balances += k + ",C1,1000\n";
    }
    const std::string b = book_of(
        "repeats.db", {{"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
                       {"concept_configs", "id,cpt_cuota,cpt_int\nK,C1,C2\n"},
                       {"periods",
                        "id,payroll_type,first_day,last_day\n2026-01,MEN,2026-01-01,2026-01-31\n"
                        "2026-02,MEN,2026-02-01,2026-02-28\n"},
                       {"loans", loans},
                       {"schedule", schedule},
                       {"balances", balances},
                       {"settings", "scope,name,value\n,MSP:TpCalcInt,N\n"}});
    EXPECT_EQ(tarvo({"set", b, "tarvo.ledger", "external"}).code, 0);
    const Outcome jan = tarvo({"run", b, "--period", "2026-01"});
    EXPECT_EQ(jan.code, 0) << jan.err;
    EXPECT_EQ(tarvo({"close", b, "--period", "2026-01"}).code, 0);
    return b;
  }
};

struct Case {
  const char* name;
  std::vector<std::string> args;  // the command, then what follows BOOK
  bool warns;                     // says it on standard error too
};

const Case kCases[] = {
    {"the writing run", {"run", "--period", "2026-02", "--format", "json"}, true},
    {"the dry run", {"run", "--period", "2026-02", "--format", "json", "--dry-run"}, true},
    {"results of the writing run", {"results", "--period", "2026-02", "--format", "json"}, false},
};

TEST_F(Repeats, EveryLoanOfTheMonthAfterACloseRepeats) {
  const std::string b = book();
  std::vector<std::string> keys = loan_keys();
  std::sort(keys.begin(), keys.end());
  const std::string words = std::to_string(keys.size()) +
                            " loans charge the installment of closed period 2026-01 again with "
                            "the same balance and amortizado: " +
                            keys[0] + ", " + keys[1] + ", " + keys[2] + ", " + keys[3] + ", " +
                            keys[4] + " and " + std::to_string(keys.size() - 5) + " more";
  for (const Case& c : kCases) {
    std::vector<std::string> args = {c.args[0], b};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const Outcome r = tarvo(args);
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
    if (c.warns) {
      EXPECT_NE(r.err.find(words), std::string::npos) << c.name << ": " << r.err;
    }
    const auto j = nlohmann::json::parse(r.out)["summary"]["repeats"];
    EXPECT_EQ(j["count"], keys.size()) << c.name << ": " << j;
    EXPECT_EQ(j["loans"], nlohmann::json(std::vector<std::string>(keys.begin(), keys.begin() + 5)))
        << c.name << ": " << j;
  }
}

// A loan whose ledger was brought in no longer repeats; the others still do, each against
// its own January row.
TEST_F(Repeats, ALoanWhoseLedgerMovedIsLeftOut) {
  const std::string b = book();
  std::vector<std::string> keys = loan_keys();
  std::sort(keys.begin(), keys.end());
  spit(dir / "b.csv", "loan,concept,balance\n" + keys[0] + ",C1,950\n");
  ASSERT_EQ(tarvo({"import", b, "balances", (dir / "b.csv").string(), "--update"}).code, 0);
  const Outcome r = tarvo({"run", b, "--period", "2026-02", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out)["summary"]["repeats"];
  EXPECT_EQ(j["count"], keys.size() - 1) << j;
  EXPECT_EQ(j["loans"][0], keys[1]) << j;
}

}  // namespace
}  // namespace tarvo::app

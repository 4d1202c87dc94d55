// Every command that changes the inputs writes one change set: the rows it changed, before and
// after, and no row that it left as it was. `tarvo log` lists them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace tarvo::app {
namespace {

class ChangeLog : public Cli {
 protected:
  // tarvo log BOOK --format json, then more.
  nlohmann::json log_json(const std::string& book, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"log", book, "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
};

TEST_F(ChangeLog, ImportAndSetWriteOneChangeSetOfTheRowsTheyChanged) {
  const std::string book = small_book();
  // The imports of small_book: one set each table imported.
  const std::size_t made = log_json(book).size();
  EXPECT_EQ(made, 7u);
  // An update that changes one column of one loan and repeats the two others.
  const std::string csv = (dir / "rates.csv").string();
  spit(csv, "loan,tasa_adic\nL-1,7\nL-2,0\nL-3,1\n");
  ASSERT_EQ(tarvo({"import", book, "loans", csv, "--update"}).code, 0);
  nlohmann::json sets = log_json(book);
  ASSERT_EQ(sets.size(), made + 1);
  EXPECT_EQ(sets.back()["command"], "import");
  EXPECT_EQ(sets.back()["rows"], 1);
  const nlohmann::json rows = log_json(book, {"-v"});
  EXPECT_EQ(rows.back()["key"], "[\"L-1\"]");
  EXPECT_EQ(rows.back()["before"], "{\"tasa_adic\":2.0}");
  EXPECT_EQ(rows.back()["after"], "{\"tasa_adic\":7.0}");
  // A setting set to what it holds changes nothing and writes no set; a new one writes one.
  ASSERT_EQ(tarvo({"set", book, "MSPDEBUGINT", "S"}).code, 0);
  EXPECT_EQ(log_json(book).size(), made + 1);
  ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "D", "--employee", "E1"}).code, 0);
  sets = log_json(book);
  ASSERT_EQ(sets.size(), made + 2);
  EXPECT_EQ(sets.back()["command"], "set");
  // --loan: the sets that changed the loan's rows, counting only those.
  const nlohmann::json of_l1 = log_json(book, {"--loan", "L-1"});
  ASSERT_EQ(of_l1.size(), 4u);  // loans, schedule, balances, the update
  EXPECT_EQ(of_l1.back()["rows"], 1);
  EXPECT_EQ(log_json(book, {"--since", "9999-01-01"}).size(), 0u);
}

TEST_F(ChangeLog, LogRefusesWhatItCannotReadLeavingTheBookAsItWas) {
  const std::string book = small_book();
  expect_refused({"log", book, "--since", "01.01.2026"}, book, "--since \"01.01.2026\": a date");
}

}  // namespace
}  // namespace tarvo::app

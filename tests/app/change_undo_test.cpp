// Every command that changes the book's inputs writes its change set, and `tarvo undo` gives
// the book back as it was before, table by table; a close and a reopen are logged too, and
// put back only by each other.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "book_content.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

class ChangeUndo : public Cli {
 protected:
  // Two loans run in open period P1.
  std::string book(const std::string& name = "undo.db") {
    const std::string b =
        test_book(name,
                  "A-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                  "A-2,E2,MEN,K,2025-06-01,2000,0,A,12,0,,0,C\n",
                  {
                      {"schedule", "loan,capital,cuota\nA-1,100,120\nA-2,100,200\nA-2,100,210\n"},
                      {"balances", "loan,concept,balance\nA-1,C1,900\nA-2,C1,1900\n"},
                      {"settings", "scope,name,value\nE2,MSP:TpCalcInt,D\n"},
                  });
    EXPECT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
    return b;
  }

  nlohmann::json last_set(const std::string& b) {
    const Outcome r = tarvo({"log", b, "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    const nlohmann::json sets = nlohmann::json::parse(r.out);
    return sets.empty() ? nlohmann::json() : sets.back();
  }
};

TEST_F(ChangeUndo, DeleteAndRenameAreUndoneToTheSameBook) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the command and BOOK
  };
  const Case cases[] = {
      {"a loan with its schedule, balances and run rows", {"delete", "loans", "A-2"}},
      {"schedule rows", {"delete", "schedule", "A-2", "2", "A-1", "1"}},
      {"a setting", {"delete", "settings", "E2", "MSP:TpCalcInt"}},
      {"a loan renamed, its run rows dropped", {"rename", "loan", "A-2", "B-2"}},
      {"an employee renamed", {"rename", "employee", "E2", "E-02"}},
      {"a concept renamed", {"rename", "concept", "C1", "C100"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string b = book("undo" + std::to_string(++n) + ".db");
    const std::string before = book_content(b);
    std::vector<std::string> args = {c.args[0], b};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const Outcome r = tarvo(args);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(book_content(b) != before);
    EXPECT_EQ(last_set(b)["command"], c.args[0]);
    const Outcome u = tarvo({"undo", b});
    EXPECT_EQ(u.code, 0) << u.err;
    EXPECT_TRUE(book_content(b) == before) << "the book differs after the undo";
  }
}

TEST_F(ChangeUndo, CloseAndReopenAreLoggedAndPutBackOnlyByEachOther) {
  const std::string b = book();
  const Outcome c = tarvo({"close", b, "--period", "P1"});
  ASSERT_EQ(c.code, 0) << c.err;
  const nlohmann::json closed = last_set(b);
  EXPECT_EQ(closed["command"], "close");
  EXPECT_EQ(closed["summary"].get<std::string>().rfind("period \"P1\" closed: f_ult_int: ", 0), 0u)
      << closed;
  EXPECT_GT(closed["rows"].get<int>(), 0);
  expect_refused({"undo", b}, b, "a close is put back whole by its reopen (tarvo reopen ");
  ASSERT_EQ(tarvo({"reopen", b, "--period", "P1"}).code, 0);
  EXPECT_EQ(last_set(b)["command"], "reopen");
  EXPECT_EQ(last_set(b)["rows"], closed["rows"]);
  expect_refused({"undo", b}, b, "a reopen is put back by closing the period again");
}

TEST_F(ChangeUndo, AnInterestDateResetIsUndoneWithItsRecord) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"close", b, "--period", "P1"}).code, 0);
  const std::string before = book_content(b);
  // A-2's elapsed-day interest was due: the close moved its date, which the import sets back.
  const std::string csv = (dir / "reset.csv").string();
  spit(csv, "loan,f_ult_int\nA-2,2025-06-01\n");
  const Outcome i = tarvo({"import", b, "loans", csv, "--update", "--reset-interest-dates"});
  ASSERT_EQ(i.code, 0) << i.err;
  ASSERT_TRUE(book_content(b) != before);
  const Outcome u = tarvo({"undo", b});
  EXPECT_EQ(u.code, 0) << u.err;
  EXPECT_TRUE(book_content(b) == before) << "the book differs after the undo";
}

}  // namespace
}  // namespace tarvo::app

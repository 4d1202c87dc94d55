// Every command that changes the inputs writes one change set: the rows it changed, before and
// after, and no row that it left as it was. `tarvo log` lists them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/sqlite_db.h"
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
  const Outcome i = tarvo({"-v", "import", book, "loans", csv, "--update"});
  ASSERT_EQ(i.code, 0) << i.err;
  // -v lists the rows it changed, and only those.
  EXPECT_NE(
      i.err.find("tarvo: changed loans [\"L-1\"]: {\"tasa_adic\":2.0} -> {\"tasa_adic\":7.0}\n"
                 "tarvo: 1 row changed (change set 8; tarvo undo puts it back)\n"),
      std::string::npos)
      << i.err;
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

// Every input table's rows, in key order, as text: the book's content, whatever its pages.
std::string inputs_of(const std::string& book) {
  Db db(book, SQLITE_OPEN_READONLY);
  std::string all;
  for (const char* t : {"payroll_types", "concept_configs", "periods", "loans", "schedule",
                        "balances", "settings"}) {
    Stmt q(db.get(), std::string("SELECT * FROM ") + t + " ORDER BY 1, 2");
    all += std::string(t) + ":\n";
    while (q.step()) {
      for (int c = 0; c < sqlite3_column_count(q.get()); ++c) {
        all += q.is_null(c) ? std::string("NULL") : std::string(q.text(c));
        all += sqlite3_column_type(q.get(), c) == SQLITE_FLOAT ? "r|" : "|";
      }
      all += "\n";
    }
  }
  return all;
}

TEST_F(ChangeLog, AnImportFollowedByItsUndoGivesBackTheSameBook) {
  const std::string book = small_book();
  const std::string before = inputs_of(book);
  struct Case {
    const char* name;
    const char* table;
    const char* csv;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"new loans", "loans", "loan,employee,payroll_type,config\nL-4,E4,MEN,K\nL-5,E5,MEN,K\n", {}},
      {"loans updated and one new",
       "loans",
       "loan,employee,payroll_type,config,monto,f_ult_int\nL-1,E1,MEN,K,1500,2025-12-31\n"
       "L-9,E9,MEN,K,10,\n",
       {"--update"}},
      {"a schedule replaced", "schedule", "loan,capital,cuota\nL-2,50,70\n", {"--replace"}},
      {"settings updated",
       "settings",
       "scope,name,value\n,MSPDEBUGINT,N\nE9,MSP:TpCalcInt,D\n",
       {"--update"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = (dir / "undo.csv").string();
    spit(csv, c.csv);
    std::vector<std::string> args = {"import", book, c.table, csv};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const Outcome i = tarvo(args);
    ASSERT_EQ(i.code, 0) << i.err;
    EXPECT_NE(inputs_of(book), before);
    const Outcome u = tarvo({"undo", book});
    EXPECT_EQ(u.code, 0) << u.err;
    EXPECT_EQ(u.out.rfind("undid change set ", 0), 0u) << u.out;
    EXPECT_EQ(inputs_of(book), before);
    EXPECT_EQ(log_json(book).back()["command"], "undo");
  }
}

TEST_F(ChangeLog, UndoRefusesWhatDependsOnTheSetLeavingTheBookAsItWas) {
  const std::string book = small_book();
  // A run computed from the rows of the last import.
  ASSERT_EQ(tarvo({"run", book, "--period", "P1", "--on-halt", "continue"}).code, 0);
  expect_refused({"undo", book}, book,
                 "cannot undo change set 7 (import: 3 rows imported into settings from ");
  expect_refused({"undo", book}, book, "run 1 of period \"P1\" came after it");
  // A new set after the run: undone, then the one before it is refused again.
  ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "D", "--employee", "E1"}).code, 0);
  EXPECT_EQ(tarvo({"undo", book}).code, 0);
  expect_refused({"undo", book}, book, "run 1 of period \"P1\" came after it");
  // A book that has none.
  const std::string other = (dir / "other.db").string();
  ASSERT_EQ(tarvo({"init", other}).code, 0);
  expect_refused({"undo", other}, other, "no change set to undo");
  // A row the set wrote changed since by other means.
  const std::string csv = (dir / "m.csv").string();
  spit(csv, "loan,monto\nL-1,6\n");
  ASSERT_EQ(tarvo({"import", book, "loans", csv, "--update"}).code, 0);
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec("UPDATE loans SET monto = 7 WHERE loan = 'L-1'");
  }
  expect_refused({"undo", book}, book,
                 "the loans row [\"L-1\"] was changed since by other means; nothing undone");
}

}  // namespace
}  // namespace tarvo::app

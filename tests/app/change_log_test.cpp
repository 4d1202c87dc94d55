// Every command that changes the inputs writes one change set: the rows it changed, before and
// after, and no row that it left as it was. `tarvo log` lists them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/sqlite_db.h"
#include "change_log_fixture.h"

namespace tarvo::app {
namespace {

class ChangeLog : public ChangeLogCli {};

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
      {"a schedule updated and extended",
       "schedule",
       "loan,seq,capital,cuota\nL-2,1,55,66\nL-2,3,1,2\nL-2,4,3,4\nL-3,7,5,6\n",
       {"--update"}},
      {"entries numbered after the last",
       "schedule",
       "loan,capital,cuota\nL-1,5,6\nL-1,7,8\n",
       {"--append"}},
      {"new loans with their names",
       "loans",
       "loan,employee,payroll_type,config,name,tasa_int\nL-6,E6,MEN,K,Ana,1.5\nL-7,E7,MEN,K,Bea,-"
       "0\n",
       {}},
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

TEST_F(ChangeLog, NewRowsAreKeptByTheirKeysNotValueByValue) {
  const std::string book = small_book();
  constexpr int kLoans = 40, kEntries = 6;
  std::string loans = "loan,employee,payroll_type,config,monto,tasa_int,f_ini_int\n";
  std::string schedule = "loan,capital,cuota\n";
  for (int i = 10; i < 10 + kLoans; ++i) {
    const std::string l = "NEW-LOAN-" + std::to_string(i);
    loans += l + ",EMPLOYEE-" + std::to_string(i) + ",MEN,K,123456.78,12.5,2025-03-01\n";
    for (int e = 0; e < kEntries; ++e) schedule += l + ",1234.56,1357.91\n";
  }
  struct Case {
    const char* name;
    const char* table;
    const std::string& csv;
    int rows;
  };
  const Case cases[] = {{"new loans", "loans", loans, kLoans},
                        {"their schedules", "schedule", schedule, kLoans * kEntries}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = (dir / "new.csv").string();
    spit(csv, c.csv);
    ASSERT_EQ(tarvo({"import", book, c.table, csv}).code, 0);
    const nlohmann::json sets = log_json(book);
    const std::int64_t id = sets.back()["set"];
    EXPECT_EQ(sets.back()["rows"], c.rows);
    // A loan's key and a fingerprint, whatever the number of its entries: every value of each
    // row kept again would take some 35 bytes an entry and 100 a loan.
    EXPECT_LE(stored_bytes(book, id), 24u * kLoans);
    // log -v lists every row with what it holds.
    std::size_t listed = 0;
    for (const nlohmann::json& r : log_json(book, {"-v"})) listed += r["set"] == id;
    EXPECT_EQ(listed, static_cast<std::size_t>(c.rows));
  }
  const nlohmann::json rows = log_json(book, {"-v", "--loan", "NEW-LOAN-12"});
  ASSERT_EQ(rows.size(), 1u + kEntries);
  EXPECT_EQ(rows[0]["after"],
            "{\"loan\":\"NEW-LOAN-12\",\"employee\":\"EMPLOYEE-12\",\"payroll_type\":\"MEN\","
            "\"config\":\"K\",\"f_ini_int\":\"2025-03-01\",\"monto\":123456.78,\"amortizado\":0.0,"
            "\"tp_int\":\"\",\"tasa_int\":12.5,\"per_i\":0,\"f_ult_int\":null,\"tasa_adic\":0.0,"
            "\"base_int\":\"\"}");
  EXPECT_EQ(rows[3]["key"], "[\"NEW-LOAN-12\",3]");
  EXPECT_EQ(rows[3]["after"],
            "{\"loan\":\"NEW-LOAN-12\",\"seq\":3,\"capital\":1234.56,\"cuota\":1357.91}");
  EXPECT_TRUE(rows[3]["before"].is_null()) << rows[3];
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

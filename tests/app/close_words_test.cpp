// What a close refused for changed inputs says changed, loan by loan, and what an import into
// the inputs of a closed period says of when it takes effect.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

class CloseWords : public Cli {
 protected:
  // Period P1 (January 2026, 30 days) of MEN, by the elapsed-day method. A and C are due, B is
  // not (its last interest date is 10 January).
  std::string book() {
    return test_book("close.db",
                     "A,E1,MEN,K,2025-12-15,0,0,A,100,30,,0,J\n"
                     "B,E2,MEN,K,2025-06-01,0,0,A,100,30,2026-01-10,0,J\n"
                     "C,E3,MEN,K,2025-12-15,0,0,A,100,30,,0,C\n",
                     {{"balances", "loan,concept,balance\nA,C1,36500\nB,C1,36500\nC,C1,36000\n"},
                      {"settings", "scope,name,value\n,MSP:TpCalcInt,D\n"}});
  }
  static void exec(const std::string& book, const std::string& sql) {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec(sql.c_str());
  }
};

// Each case changes the book after a run of P1 (the next case runs it again first).
struct ChangeCase {
  const char* name;
  const char* sql;
  const char* said;  // after "what changed: "
};

TEST_F(CloseWords, ARefusedCloseSaysWhatChangedForEachLoan) {
  const std::string b = book();
  const ChangeCase cases[] = {
      {"a schedule entry comes in", "INSERT INTO schedule VALUES ('B', 1, 10, 10)",
       "\"B\" the schedule"},
      {"a balance imported", "UPDATE balances SET balance = 36000 WHERE loan = 'A'",
       "\"A\" the balance (36500.00 at the run, 36000.00 now)"},
      {"a column of the loan", "UPDATE loans SET tasa_int = 50 WHERE loan = 'C'",
       "\"C\" the loan's row"},
      {"its configuration", "UPDATE concept_configs SET cpt_int = 'C9'",
       "\"A\" the loan's row; \"B\" the loan's row; \"C\" the loan's row"},
      {"an employee's own setting",
       "INSERT INTO settings (scope, name, value) VALUES ('E3', 'MSP:TpCalcInt', 'N')",
       "\"C\" a setting (MSP:TpCalcInt)"},
      {"two parts of one loan",
       "UPDATE loans SET amortizado = 5 WHERE loan = 'B'; "
       "UPDATE balances SET balance = 1 WHERE loan = 'B'",
       "\"B\" the loan's row, the balance (36500.00 at the run, 1.00 now)"},
      {"a loan of another payroll type now",
       "INSERT INTO payroll_types (id) VALUES ('QUI'); "
       "UPDATE loans SET payroll_type = 'QUI' WHERE loan = 'A'",
       "\"A\" the payroll type (it is no longer of \"MEN\")"},
      {"a loan that joins the payroll type",
       "UPDATE loans SET payroll_type = 'MEN' WHERE loan = 'A'",
       "\"A\" the payroll type (it is of \"MEN\" since the run)"},
      {"the period", "UPDATE periods SET last_day = '2026-01-30' WHERE id = 'P1'",
       "\"A\" the period's row or its payroll type's; \"B\" the period's row or its payroll "
       "type's; \"C\" the period's row or its payroll type's"},
      {"a run of an earlier release",
       "UPDATE loan_runs SET parts = NULL; UPDATE balances SET balance = 2 WHERE loan = 'C'",
       "\"C\" its inputs (its run, by an earlier release, kept no parts to tell which)"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = tarvo({"run", b, "--period", "P1"});
    ASSERT_EQ(run.code, 0) << run.err;
    exec(b, c.sql);
    expect_refused({"close", b, "--period", "P1"}, b,
                   std::string("then close it; what changed: ") + c.said + "\n");
  }
}

// An import that changes what a closed period's run computed from says that it applies to
// later runs only; one that changes nothing of it says nothing more.
struct ImportCase {
  const char* name;
  const char* table;
  const char* csv;
  const char* mode;   // "--update" or ""
  std::size_t loans;  // whose inputs it touches; 0: no note
};

TEST_F(CloseWords, AnImportIntoAClosedPeriodsInputsSaysItAppliesToLaterRunsOnly) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
  ASSERT_EQ(tarvo({"close", b, "--period", "P1"}).code, 0);
  const ImportCase cases[] = {
      {"a balance", "balances", "loan,concept,balance\nA,C1,30000\n", "--update", 1},
      {"the same balance again", "balances", "loan,concept,balance\nA,C1,30000\n", "--update", 0},
      {"a schedule entry", "schedule", "loan,capital,cuota\nB,10,10\n", "", 1},
      {"a setting every loan reads", "settings", "scope,name,value\n,MSP:TpCalcInt,N\n", "--update",
       3},
      {"a new payroll type's row", "payroll_types", "id,divisor,factor,max_dias\nQUI,1,1,15\n", "",
       0},
      {"a new period", "periods",
       "id,payroll_type,first_day,last_day\nP2,MEN,2026-02-01,2026-02-28\n", "", 0},
  };
  const std::string note =
      "tarvo: note: period \"P1\" is closed and this import changes the inputs its run computed "
      "from, for ";
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dir / "in.csv", c.csv);
    std::vector<std::string> args = {"import", b, c.table, (dir / "in.csv").string()};
    if (*c.mode) args.push_back(c.mode);
    const Outcome r = tarvo(args);
    ASSERT_EQ(r.code, 0) << r.err;
    if (c.loans == 0) {
      EXPECT_EQ(r.err.find(note), std::string::npos) << r.err;
      continue;
    }
    EXPECT_NE(r.err.find(note + std::to_string(c.loans) + (c.loans == 1 ? " loan" : " loans") +
                         ": its results, close and report stay as they were; the change "
                         "applies to later runs only\n"),
              std::string::npos)
        << r.err;
  }
  // Reopened, the period is no longer closed: its next run takes the change.
  ASSERT_EQ(tarvo({"reopen", b, "--period", "P1"}).code, 0);
  spit(dir / "in.csv", "loan,concept,balance\nA,C1,31000\n");
  const Outcome r = tarvo({"import", b, "balances", (dir / "in.csv").string(), "--update"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("tarvo: note:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarvo::app

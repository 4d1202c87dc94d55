// The periods of a payroll type are posted in order: a writing run waits for the close of every
// earlier period of its payroll type, since that close moves forward the last interest dates
// (and posts the loan ledger) that the run reckons from. A dry run goes on and says so.
#include <gtest/gtest.h>

#include <string>

#include "cli_fixture.h"

namespace tarvo::app {
namespace {

class RunOrder : public Cli {
 protected:
  // Fortnights Q1, Q2, Q3 of payroll type QUI and a month M1 of MEN. Loan A (of QUI) bears
  // 100 of interest a day reckoned, in actual days from 2025-12-31: Q1 charges 15 days.
  // Loan B (of MEN) is there for M1.
  std::string fortnights() {
    return book_of(
        "fortnights.db",
        {
            {"payroll_types", "id,divisor,factor,max_dias\nQUI,1,1,31\nMEN,1,1,31\n"},
            {"concept_configs", "id,cpt_cuota,cpt_int\nK,CUO,INT\n"},
            {"periods",
             "id,payroll_type,first_day,last_day\nQ1,QUI,2026-01-01,2026-01-15\n"
             "Q2,QUI,2026-01-16,2026-01-31\nQ3,QUI,2026-02-01,2026-02-15\n"
             "M1,MEN,2026-01-01,2026-01-31\n"},
            {"loans",
             "loan,employee,payroll_type,config,f_ini_int,tp_int,tasa_int,per_i,f_ult_int,"
             "base_int\nA,E1,QUI,K,2025-12-31,A,100,15,,J\nB,E2,MEN,K,2025-12-31,A,100,30,,J\n"},
            {"balances", "loan,concept,balance\nA,CUO,36500\nB,CUO,36500\n"},
            {"settings", "scope,name,value\n,MSP:TpCalcInt,D\n"},
        });
  }

  static std::string open_words(const std::string& period, const std::string& earlier) {
    return "period \"" + period + "\": the earlier period \"" + earlier +
           "\" of payroll type \"QUI\" is still open: its close moves the last interest dates "
           "and the loan ledger that this run reckons from";
  }
};

// The trap: the second fortnight posted while the first was open charged the first one's days
// again (31 days where 16 are its own).
TEST_F(RunOrder, TheSecondFortnightWaitsForTheCloseOfTheFirst) {
  const std::string book = fortnights();
  const Outcome first = tarvo({"run", book, "--period", "Q1", "--format", "csv"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_NE(first.out.find("Q1,E1,A,INT,1500\n"), std::string::npos) << first.out;
  expect_refused({"run", book, "--period", "Q2"}, book,
                 open_words("Q2", "Q1") + ": close it first, then run this period");
  // A dry run shows what it would charge now, and the same words as a warning.
  const Outcome dry = tarvo({"run", book, "--period", "Q2", "--format", "csv", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find("Q2,E1,A,INT,3100\n"), std::string::npos) << dry.out;
  EXPECT_NE(dry.err.find("tarvo: warning: " + open_words("Q2", "Q1") +
                         "; a writing run is refused until it is closed\n"),
            std::string::npos)
      << dry.err;
  // Closed, the first fortnight's days are charged once: the second charges its own 16.
  ASSERT_EQ(tarvo({"close", book, "--period", "Q1"}).code, 0);
  const Outcome second = tarvo({"run", book, "--period", "Q2", "--format", "csv"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_NE(second.out.find("Q2,E1,A,INT,1600\n"), std::string::npos) << second.out;
  EXPECT_EQ(second.err.find("warning"), std::string::npos) << second.err;
}

// Step by step on one book: which writing runs go on and which wait, and for which period.
TEST_F(RunOrder, AWritingRunWaitsForTheEarliestOpenPeriodOfItsPayrollType) {
  const std::string book = fortnights();
  struct Case {
    const char* name;
    const char* close;   // the period closed before the run; "": none
    const char* period;  // the period run
    const char* waits;   // the earlier period it waits for; "": it is run
  };
  const Case cases[] = {
      {"the first fortnight", "", "Q1", ""},
      {"the first fortnight again: its rerun is as before", "", "Q1", ""},
      {"the second while the first is open", "", "Q2", "Q1"},
      {"the third, never run, names the earliest open one", "", "Q3", "Q1"},
      {"a period of another payroll type", "", "M1", ""},
      {"the second once the first is closed", "Q1", "Q2", ""},
      {"the third while the second is open", "", "Q3", "Q2"},
      {"the third once the second is closed", "Q2", "Q3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.close) {
      ASSERT_EQ(tarvo({"close", book, "--period", c.close}).code, 0);
    }
    if (*c.waits) {
      expect_refused({"run", book, "--period", c.period}, book, open_words(c.period, c.waits));
    } else {
      const Outcome r = tarvo({"run", book, "--period", c.period});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err.find("still open"), std::string::npos) << r.err;
    }
  }
}

// A book whose office brings its ledger in: the close moves only the last interest dates.
TEST_F(RunOrder, AnExternalLedgerIsNotNamed) {
  const std::string book = fortnights();
  ASSERT_EQ(tarvo({"set", book, "tarvo.ledger", "external"}).code, 0);
  expect_refused({"run", book, "--period", "Q2"}, book,
                 "is still open: its close moves the last interest dates that this run reckons "
                 "from: close it first");
}

}  // namespace
}  // namespace tarvo::app

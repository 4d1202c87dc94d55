// The books the report's tests print: the demo book, and a small book whose every text is
// hostile to a page that would paste it in as it is: markup in the employee, loan and concept
// texts, entities, both quotes, a right-to-left override, Hebrew letters; one loan halts (the
// diagnostic is on and its interest is not due), one has no balance and gets nothing, one gets
// nothing for a different reason in each concept (no schedule entry, no interest, no
// additional rate), and the book has no "MSP:TpCalcInt" of its own, so the first loan is
// answered with the default.
#pragma once

#include <string>

#include "cli_fixture.h"

namespace tarvo::app {

class ReportCli : public Cli {
 protected:
  // The hostile texts as the book holds them.
  static constexpr const char* kScriptEmployee = "<script>x</script>";
  static constexpr const char* kQuoteEmployee = "A&B \"q\" 'r'";
  static constexpr const char* kImgLoan = "<img src=x>";
  static constexpr const char* kEntityLoan = "L&amp;2";
  static constexpr const char* kOverrideLoan = "L-3\u202eevil";
  static constexpr const char* kOverrideEmployee = "E3\u202e<u>";
  static constexpr const char* kBoldConcept = "<b>";

  std::string hostile_book() {
    const std::string q = "\"A&B \"\"q\"\" 'r'\"";  // kQuoteEmployee as a CSV field
    const std::string book = book_of(
        "hostile.db",
        {
            {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
            {"concept_configs",
             "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,<b>,C&2,0,\"\"\"><i\",0\n"},
            {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
            {"loans",
             "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
             "f_ult_int,tasa_adic,base_int\n"
             "<img src=x>,<script>x</script>,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
             "L&amp;2," +
                 q +
                 ",MEN,K,2025-11-01,2000,100,V,12,0,,0,C\n"
                 "L-3\u202eevil,E3\u202e<u>,MEN,K,2025-06-01,3000,0,A,12,30,2026-01-20,1,J\n"
                 "L-4,E4 \u05e9\u05dc\u05d5\u05dd,MEN,K,2025-06-01,3000,0,A,12,0,,1,J\n"
                 "L-5,E5,MEN,K,2025-06-01,3000,0,,0,0,,0,J\n"},
            {"schedule",
             "loan,capital,cuota\n<img src=x>,100,120\nL&amp;2,100,200\nL-3\u202eevil,50,60\n"
             "L-4,50,60\n"},
            {"balances",
             "loan,concept,balance\n<img src=x>,<b>,900\nL&amp;2,<b>,1900\n"
             "L-3\u202eevil,<b>,2900\nL-5,<b>,2900\n"},
            {"settings", "scope,name,value\n,MSPDEBUGINT,S\n" + q +
                             ",MSP:TpCalcInt,D\nE3\u202e<u>,MSP:TpCalcInt,D\n"},
        });
    const Outcome run = tarvo({"run", book, "--period", "P1", "--on-halt", "continue"});
    EXPECT_EQ(run.code, 0) << run.err;
    return book;
  }
};

}  // namespace tarvo::app

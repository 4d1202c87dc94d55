// The fixture of the tests of what a run says about its loans and of `tarvo explain`.
#pragma once

#include <string>

#include "cli_fixture.h"

namespace tarvo::app {

class Explain : public Cli {
 protected:
  // Three loans: N-1 with a balance of 0, N-2 without entries, interest or additional rate,
  // N-3 charged all three.
  std::string nothing_book() {
    return test_book("nothing.db",
                     "N-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                     "N-2,E2,MEN,K,2025-01-01,1000,0,,12,0,,0,C\n"
                     "N-3,E3,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n",
                     {
                         {"schedule", "loan,capital,cuota\nN-1,100,120\nN-3,100,130\n"},
                         {"balances", "loan,concept,balance\nN-2,C1,500\nN-3,C1,500\n"},
                         {"settings", "scope,name,value\n,MSP:TpCalcInt,N\n"},
                     });
  }

  // A loan for each reason a concept may get nothing for: period P1 of MEN, and P0 of a payroll
  // type whose divisor is 0, where the additional charge is not a finite number.
  std::string reasons_book() {
    return book_of(
        "reasons.db",
        {
            {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\nZERO,0,1,30\n"},
            {"concept_configs",
             "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0,C3,0\n"
             "KB,C1,,0,,0\nKM,C1,C2,0,C3,5000\n"},
            {"periods",
             "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"
             "P0,ZERO,2026-01-01,2026-01-31\n"},
            {"loans",
             "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
             "f_ult_int,tasa_adic,base_int\n"
             "R-ALL,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"
             "R-BAL,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"
             "R-BLANK,E1,MEN,KB,2025-01-01,1000,0,A,12,0,,2,C\n"
             "R-ENTRY0,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"
             "R-MIN,E1,MEN,KM,2025-01-01,1000,0,A,12,0,,2,C\n"
             "R-NAN,E1,ZERO,K,2025-01-01,1000,0,A,12,0,,2,C\n"
             "R-NOENTRY,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,C\n"
             "R-NOINT,E1,MEN,K,2025-01-01,1000,0,,12,0,,2,C\n"
             "R-NOLAST,E3,MEN,K,,1000,0,A,12,0,,2,C\n"
             "R-NORATE,E1,MEN,K,2025-01-01,1000,0,A,12,0,,0,C\n"
             "R-NOTDUE,E2,MEN,K,2025-01-01,1000,0,A,12,30,2026-01-15,2,C\n"
             "R-ZERO,E1,MEN,K,2025-01-01,1000,0,A,0,0,,2,C\n"},
            {"schedule",
             "loan,capital,cuota\nR-ALL,100,120\nR-BAL,100,120\nR-BLANK,100,120\nR-ENTRY0,100,0\n"
             "R-MIN,100,120\nR-NAN,100,120\nR-NOINT,100,120\nR-NOLAST,100,120\nR-NORATE,100,120\n"
             "R-NOTDUE,100,120\nR-ZERO,100,120\n"},
            {"balances",
             "loan,concept,balance\nR-ALL,C1,500\nR-BLANK,C1,500\nR-ENTRY0,C1,500\nR-MIN,C1,500\n"
             "R-NAN,C1,500\nR-NOENTRY,C1,500\nR-NOINT,C1,500\nR-NOLAST,C1,500\nR-NORATE,C1,500\n"
             "R-NOTDUE,C1,500\nR-ZERO,C1,500\n"},
            {"settings",
             "scope,name,value\n,MSP:TpCalcInt,N\nE2,MSP:TpCalcInt,D\nE2,MSPDEBUGINT,S\n"
             "E3,MSP:TpCalcInt,D\n"},
        });
  }
};

}  // namespace tarvo::app

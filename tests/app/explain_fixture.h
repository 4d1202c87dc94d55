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
};

}  // namespace tarvo::app

// Whether a change of the book touches the inputs of a closed period: the loans whose inputs
// differ from those the latest closed period of each payroll type was run on, taken before and
// after the change (inputs_check.h), differ. The close has moved some loans' last interest
// dates since its run, so the loans that differ already are not the change's; a loan the change
// makes differ, or differ otherwise, is. The closed period's results, close and report stay
// as they were: the change applies to later runs only.
//
//   const ClosedInputs before = closed_inputs(db);
//   import(...);
//   for (const Touched& t : touched(before, closed_inputs(db))) say(t.period, t.loans);
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/run/inputs_check.h"

namespace tarvo::app {

// By closed period (the latest closed of each payroll type), its loans whose inputs differ.
using ClosedInputs = std::map<std::string, std::vector<ChangedLoan>>;

// A period whose loans hold a value no run can load is left out. Throws DbError.
ClosedInputs closed_inputs(Db& db);

struct Touched {
  std::string period;
  std::size_t loans = 0;  // whose inputs the change touched
};
// The periods of after whose loans differ otherwise than in before, in period order.
std::vector<Touched> touched(const ClosedInputs& before, const ClosedInputs& after);

}  // namespace tarvo::app

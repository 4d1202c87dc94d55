// The tables a run writes that name a loan: the rows of a period's current run, which the
// period's next run writes again. A delete or a rename of a loan drops its rows there (in
// this order), and the change log watches them so that an undo gives them back. A replaced
// run's rows (replaced_results, run_halts) are history and are not among them.
#pragma once

#include <string_view>

namespace tarvo::app {

inline constexpr std::string_view kRunRowsOfLoan[] = {"results", "loan_runs"};

}  // namespace tarvo::app

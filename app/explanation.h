// `tarvo explain`: why one loan got what it got in the stored run of a period, from what the
// run kept of its call (app/run/loan_traces.h): the loan's inputs as they were loaded, then
// each concept, charged or not and why, with the figures the plug-in worked it from. Nothing
// is worked out again from the rules: every figure is the one the trace holds.
//
//   interest   charged 351.42
//              balance 28113.00 (fetched 28113.00, less a reduction of 0.00)
//              period days: 30 days of a 360-day year, 12.5 % a year: factor 0.0104166...
//              Round(28113.00 x 0.0104166...) = 292.84, rounded to a whole unit at 15 digits
#pragma once

#include <string>

#include "app/output.h"
#include "app/result.h"

namespace tarvo::app {

struct ExplainOptions {
  std::string book, period, loan;
  bool json = false;  // the raw figures for a machine, rather than the words
};

// Writes the explanation to out. Never throws.
Result<void> explain(const ExplainOptions& o, Output& out) noexcept;

}  // namespace tarvo::app

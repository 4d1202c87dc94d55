// `tarvo explain`: why a loan got what it got in a period, in words or as JSON. From the
// period's stored run, what the run kept of the loan's call (app/run/loan_traces.h); with
// dry_run, from a fresh call of the plug-in on the book as it is now, which writes nothing
// (app/explain/fresh_call.h). Either way the same form: the loan's inputs as they were loaded and
// the settings the call read, then each concept, charged or not and why, with the figures the
// plug-in worked it from. Nothing is worked out again from the rules: every figure is the one
// the trace holds. A stored run of an earlier release, which kept no trace of its calls, is
// shown from what it kept (app/explain/untraced_explanation.h).
//
//   interest: charged 351.42 as concept C101 (exactly 351.42)
//     balance fetched 28113.00, less a reduction of 0.00, rounded: interest base 28113.00
//     12.5 % a year over a 360-day year: factor 12.5 / 100 / 360 x 30 = 0.010416666666666666
//     Round(28113 x 0.010416666666666666) = 293, to a whole unit at 15 digits, ...
#pragma once

#include <string>
#include <vector>

#include "app/result.h"
#include "app/show/output.h"
#include "export/tarvo.h"

namespace tarvo::app {

struct ExplainOptions {
  std::string book, period;
  std::vector<std::string> loans;  // the loans to explain, in this order
  bool all = false;                // every loan of the period, in the run's order
  bool json = false;               // the raw figures for a machine, rather than the words
  bool dry_run = false;            // a fresh call on the book as it is now, not the stored run
  tarvo_entry entry = nullptr;     // the plug-in, for a dry run
};

// Writes the explanation to out: one loan's alone, or, for --all or several loans, each in
// turn (text: a blank line between them; JSON: an array of the one-loan objects). An unknown
// loan or one that the run did not call is bad input, found before anything is written.
// Never throws.
Result<void> explain(const ExplainOptions& o, Output& out) noexcept;

}  // namespace tarvo::app

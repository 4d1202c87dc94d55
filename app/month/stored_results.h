// `tarvo results`: the rows of a period's last run as the book keeps them, printed through the
// same writer as `tarvo run` (app/run/run_output.h), so that the same format gives the same
// bytes: the head, the rows, the totals and the run's summary. Nothing is computed and nothing
// is written. With --employee or --loan only that employee's or loan's rows, and the totals
// and summary of those.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "app/result.h"
#include "app/run/run_output.h"
#include "app/show/output.h"

namespace tarvo::app {

struct ResultsOptions {
  std::string book, period;
  std::optional<std::string> employee, loan;
  Format format = Format::table;
  bool locale_csv = false;  // the CSV in the book's locale, not a comma, a point and UTF-8
};

// The period's state and the time of its last run go to err, one line, so that out holds
// exactly what the run printed. Never throws.
Result<void> show_results(const ResultsOptions& o, Output& out, std::FILE* err) noexcept;

}  // namespace tarvo::app

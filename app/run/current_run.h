// What the book keeps of a period's current run, whichever release made it.
//
// This release keeps each loan's call (loan_calls, period_traces), beside the run's row in
// runs, its halts and each loan's outcome. An earlier release kept less, by the book schema
// version it wrote: version 1 only the rows of results; versions 2 and 3 also the run's row,
// its halts and each loan's outcome, 3 with the balance and amortizado as loaded. A run that
// called no loan keeps its row in runs and nothing else, whichever release made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "app/run/run_summary.h"

namespace tarvo::app {

struct CurrentRun {
  std::int64_t id = 0;               // its row in runs; 0: a run of version 1, which kept none
  std::string run_at;                // UTC, 'YYYY-MM-DDTHH:MM:SSZ'; empty: not kept
  std::optional<std::size_t> loans;  // loans called; none: not kept (version 1)
  bool traced = false;               // each loan's call kept: a run of this release
  bool outcomes = false;             // each loan's outcome kept
  bool called_none() const { return loans == 0; }
};

// The period's current run; nullopt when the period has none stored. Throws DbError.
std::optional<CurrentRun> current_run(Db& db, std::string_view period);

// The summary of a run that kept no trace of its calls, of the rows shown (those of employee
// and loan, when given): the loans it kept an outcome of (else those the rows name) and the
// halts it kept (none of either for a run of version 1). Throws DbError.
RunSummary untraced_summary(Db& db, const CurrentRun& run, std::string_view period,
                            const std::optional<std::string>& employee,
                            const std::optional<std::string>& loan, std::size_t rows);

}  // namespace tarvo::app

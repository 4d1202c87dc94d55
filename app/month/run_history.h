// The history of the runs that wrote into a book, as the month looks back on it: the runs of a
// period and what its last run changed against the run it replaced. The run writes that
// history as it goes (app/run/run_recorder.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

struct RunInfo {
  std::int64_t id = 0;
  std::string period, run_at, plugin, inputs;
  std::int64_t loans = 0, rows = 0, halts = 0;
  std::optional<std::int64_t> replaced_by;
  // Of the current run, its loans whose rows a delete, a rename or a retirement dropped since
  // it ran: its counts are then the run's, no longer what the book holds, and the period is
  // to be run again.
  std::int64_t dropped = 0;
};

// The loans of run `r` (a current run) whose rows were dropped since it ran, as SQL.
inline constexpr const char* kDroppedLoans =
    "max(0, r.loans - (SELECT count(*) FROM loan_outcomes o WHERE o.period = r.period))";
// "run again: 2 loans' rows dropped", after a current run's state; empty for none.
std::string dropped_words(std::int64_t loans);

// The runs of one period (or of all, when period is empty), oldest first.
std::vector<RunInfo> list_runs(Db& db, std::string_view period);

// A run's time as a person reads it: the run of an earlier release that kept no history of
// its runs has none (its row is made when a run replaces its rows; its loans are those its
// rows name, and its plug-in and fingerprint are empty).
std::string run_time_words(std::string_view run_at);

struct RowChange {
  enum class Kind { added, removed, changed } kind;
  std::string employee, loan, concept_code;
  std::optional<double> before, after;
};

struct RowDiff {
  std::vector<RowChange> changes;  // in loan-key order, then concept
  std::size_t unchanged = 0;
};

// What the period's current rows changed against those of its run `before`: a replaced run's
// rows are kept in replaced_results, the current run's are in results (then nothing changed).
// Rows are matched by loan, concept code and order within the loan; an equal amount is
// unchanged. each_row_change() hands each change to `each` as the two runs' rows are merged,
// holding none of them, and returns the rows unchanged.
std::size_t each_row_change(Db& db, std::string_view period, std::int64_t before,
                            const std::function<void(const RowChange&)>& each);
RowDiff diff_rows_since(Db& db, std::string_view period, std::int64_t before);

struct RunDiff {
  // none: the period was never run. Id 0: the rows of an earlier release's run, which kept no
  // history of its runs.
  std::optional<RunInfo> current;
  std::optional<RunInfo> replaced;  // none: its first run, nothing to compare
};

// The period's current run and the run it replaced, whose rows each_row_change() compares.
RunDiff diff_last_run(Db& db, std::string_view period);

}  // namespace tarvo::app

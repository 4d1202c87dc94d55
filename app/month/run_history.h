// The history of the runs that wrote into a book.
//
// Each run that writes gets a row in runs (its time, the plug-in, the counts, the fingerprint
// of everything it loaded) and, per loan it called, a row in loan_outcomes (what the call left
// in MSP:F_Ult_Int and MSP:Per_I, whether the elapsed-day interest was due and the day it was
// reckoned to, the loan's fingerprint). A rerun of a period marks the run it replaces
// (replaced_by) and keeps that run's rows, in replaced_results, so that what was posted before
// stays readable; the period's loan outcomes are replaced with the new run's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/fingerprint.h"
#include "app/book/sqlite_db.h"
#include "app/book/staged_writes.h"

namespace tarvo::app {

// Records one run, inside the run's own transaction.
class RunRecorder {
 public:
  // Before the period's results are replaced: the run's row, the period's current run marked
  // replaced by it and its rows kept, the period's loan outcomes cleared. staged: all but the
  // run's row are done when it publishes, and the outcomes and halts go there until then.
  RunRecorder(Db& db, std::string_view period, std::string_view plugin,
              StagedWrites* staged = nullptr);

  struct Outcome {
    std::string_view loan;
    std::optional<std::string> f_ult_int;  // ISO date; nullopt: no date
    std::int64_t per_i = 0;
    bool interest_due = false;
    std::optional<std::string> fin_int;  // ISO date of WorkRecord.FinInt, when due
    std::string inputs;                  // the loan's fingerprint
    std::string settings_read;           // setting names, one a line
    double balance = 0, amortizado = 0;  // as loaded
  };
  void outcome(const Outcome& o);
  void halt(std::string_view loan, std::string_view message, std::string_view answer);
  // After the last loan and its rows: the counts, and the fingerprint of all the loans' inputs.
  void finish(std::size_t loans);

  std::int64_t id() const { return id_; }

 private:
  Db& db_;
  std::string period_;
  std::int64_t id_ = 0;
  std::int64_t halts_ = 0;
  Stmt outcome_, halt_;
  FingerprintStream all_;
};

struct RunInfo {
  std::int64_t id = 0;
  std::string period, run_at, plugin, inputs;
  std::int64_t loans = 0, rows = 0, halts = 0;
  std::optional<std::int64_t> replaced_by;
};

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

struct RunDiff {
  // none: the period was never run. Id 0: the rows of an earlier release's run, which kept no
  // history of its runs.
  std::optional<RunInfo> current;
  std::optional<RunInfo> replaced;  // none: its first run, nothing to compare
  std::vector<RowChange> changes;   // in loan-key order, then concept
  std::size_t unchanged = 0;
};

// What the period's current run changed against the run it replaced. Rows are matched by
// loan, concept code and order within the loan; an equal amount is unchanged.
RunDiff diff_last_run(Db& db, std::string_view period);

}  // namespace tarvo::app

// A run writes its own history into the book.
//
// Each run that writes gets a row in runs (its time, the plug-in, the counts, the fingerprint
// of everything it loaded) and, per loan it called, an outcome in the loan's row of loan_runs
// (app/run/loan_traces.h), beside its call: what the call left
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

#include "app/book/fingerprint.h"
#include "app/book/sqlite_db.h"
#include "app/book/staged_writes.h"

namespace tarvo::app {

class LoanTraces;

// Records one run, inside the run's own transaction.
class RunRecorder {
 public:
  // Before the period's results are replaced: the run's row, the period's current run marked
  // replaced by it and its rows kept. staged: all but the run's row are done when it
  // publishes, and the halts go there until then.
  RunRecorder(Db& db, std::string_view period, std::string_view plugin,
              StagedWrites* staged = nullptr);

  struct Outcome {
    std::string_view loan;
    std::optional<std::string> f_ult_int;  // ISO date; nullopt: no date
    std::int64_t per_i = 0;
    bool interest_due = false;
    std::optional<std::string> fin_int;  // ISO date of WorkRecord.FinInt, when due
    std::string inputs;                  // the loan's fingerprint
    std::string parts;                   // and its parts (LoanFingerprint::parts)
    std::string settings_read;           // setting names, one a line
    double balance = 0, amortizado = 0;  // as loaded
  };
  // The loan's outcome, written with its call into the loan's row by rows (write_to(), before
  // the first outcome; an outcome without it throws std::logic_error, which fails the run).
  void write_to(LoanTraces& rows) { rows_ = &rows; }
  void outcome(const Outcome& o);
  void halt(std::string_view loan, std::string_view message, std::string_view answer);
  // After the last loan and its rows: the counts, and the fingerprint of all the loans' inputs.
  void finish(std::size_t loans);

  std::int64_t id() const { return id_; }

  // What the run posted, as the book now holds it, after finish(): its rows and the run it
  // replaced (0: the period's first run).
  struct Posted {
    std::int64_t run = 0, rows = 0, replaced = 0;
  };
  Posted posted() const;

 private:
  Db& db_;
  std::string period_;
  std::int64_t id_ = 0;
  std::int64_t halts_ = 0;
  LoanTraces* rows_ = nullptr;
  RowInsert halt_;
  FingerprintStream all_;
};

}  // namespace tarvo::app

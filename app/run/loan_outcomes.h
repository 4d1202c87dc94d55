// What the run history keeps of each loan's call, unless the run is dry: what the call left in
// MSP:F_Ult_Int and MSP:Per_I, whether the elapsed-day interest passed its due test and up to
// which day it reckoned (IntDue and FinInt of the plug-in's trace, not worked out again here),
// the fingerprint of the loan's inputs, the settings it read and the halts it went on past.
//
// Made before the period's results are replaced (the run it replaces keeps its rows); the
// run's trace hook hands it each call's trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "app/run/book_hooks.h"
#include "app/run/loan_cursor.h"
#include "app/run/period.h"
#include "app/run/run_recorder.h"
#include "host/record_view.h"
#include "host/tarvo_trace.h"

namespace tarvo::app {

class LoanOutcomes {
 public:
  // loans: the cursor whose loans are called, which fingerprints their inputs from now on;
  // null when the loans are called on other threads (ParallelCalls) with cursors of their own.
  // staged: see RunRecorder.
  LoanOutcomes(Db& db, const Period& period, std::string_view plugin, LoanCursor* loans,
               StagedWrites* staged = nullptr);

  // Where each outcome goes, with its call: the run's writer of the loans' rows (RunSink's),
  // before the first loan.
  void write_to(LoanTraces& rows) { record_.write_to(rows); }

  // The trace of the call, just before it returns.
  void trace(const tarvo_trace& t) {
    int_due_ = t.int_due;
    fin_int_ = t.fin_int;
  }

  // After the call for the cursor's current loan; msp as the call left it.
  void take(LoanCursor& loans, const BookHooks& hooks, host::ConstRecordView msp);
  // The two halves of take(), for calls on other threads. The outcome of the call for the
  // cursor's current loan, with the trace's IntDue and FinInt, on the thread that called; and,
  // on the run's thread in loan order, recording it with the halts that hooks answered for it.
  static RunRecorder::Outcome outcome_of(LoanCursor& loans, const BookHooks& hooks,
                                         host::ConstRecordView msp, std::int32_t int_due,
                                         double fin_int);
  void record(const RunRecorder::Outcome& x, const BookHooks& hooks);
  // After the last loan.
  void finish(std::size_t loans) { record_.finish(loans); }
  // Then: what the run posted.
  RunRecorder::Posted posted() const { return record_.posted(); }

 private:
  RunRecorder record_;
  std::int32_t int_due_ = 0;  // from the trace of the last call
  double fin_int_ = 0;
};

}  // namespace tarvo::app

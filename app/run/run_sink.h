// Where a loan's rows go once its call has returned: to the run's output at once, and, unless
// the run is dry, into the book's results table with the loan's write-backs.
#pragma once

#include <optional>
#include <span>

#include "app/book/sqlite_db.h"
#include "app/output.h"
#include "app/run/loan_cursor.h"
#include "app/run/period.h"
#include "app/run/results_table.h"
#include "app/run/run_output.h"
#include "host/record_view.h"
#include "standin/concept_table.h"

namespace tarvo::app {

class RunSink {
 public:
  // Writes the head of the output; book is null for a dry run. Throws DbError.
  RunSink(Output& out, Format format, const Period& period, Db* book);

  // The rows the call for loan appended, the loan record as the call left it, and the reasons
  // the call's trace gave for its three concepts.
  void take(const LoadedLoan& loan, std::span<const host::standin::ConceptRow> rows,
            host::ConstRecordView msp, const RunSummary::Reasons& reasons);
  // The totals and the summary, with the halts answered "go on", after the last loan; false
  // when the output's temporary file failed (errno).
  RunSummary& summary() { return summary_; }
  bool finish(std::size_t halts_answered) {
    summary_.halts_answered(halts_answered);
    return output_.end(summary_);
  }
  // The rows so far, for a run that ends before its last loan.
  bool rows_only() { return output_.rows_only(); }

 private:
  RunOutput output_;
  RunSummary summary_;
  std::optional<ResultsTable> results_;
};

}  // namespace tarvo::app

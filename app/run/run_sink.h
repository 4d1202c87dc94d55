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

  // The rows the call for loan appended, and the loan record as the call left it.
  void take(const LoadedLoan& loan, std::span<const host::standin::ConceptRow> rows,
            host::ConstRecordView msp);
  // The totals, after the last loan; false when the output's temporary file failed (errno).
  bool finish(std::size_t loans) { return output_.end(loans); }
  // The rows so far, for a run that ends before its last loan.
  bool rows_only() { return output_.rows_only(); }

 private:
  RunOutput output_;
  std::optional<ResultsTable> results_;
};

}  // namespace tarvo::app

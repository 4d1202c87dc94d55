// Where a loan's rows go once its call has returned: to the run's output at once, and, unless
// the run is dry, into the book's results table with the loan's write-backs.
#pragma once

#include <optional>
#include <span>

#include "app/book/sqlite_db.h"
#include "app/run/amount_warnings.h"
#include "app/run/loan_cursor.h"
#include "app/run/loan_traces.h"
#include "app/run/period.h"
#include "app/run/results_table.h"
#include "app/run/run_output.h"
#include "app/show/output.h"
#include "host/record_view.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

namespace tarvo::app {

class RunSink {
 public:
  // Writes the head of the output; book is null for a dry run. Throws DbError.
  // staged: where the rows wait until the readers are gone (see StagedWrites).
  // words: shown beside the keys (RunOutput); they outlive the sink.
  RunSink(Output& out, Format format, const Period& period, Db* book, const KeyWords& words,
          StagedWrites* staged = nullptr, CsvStyle csv = {});

  // What the call for a loan left: its trace, the settings it got the default for (one a line)
  // and its halts answered "go on".
  struct Call {
    const tarvo_trace& trace;
    host::ConstRecordView cmp, cpr, tnm;  // as loaded
    double balance;                       // O_SLDMSP's answer for the loan's own concept
    std::string_view defaults;            // settings answered with their default, one a line
    std::size_t halts;                    // answered "go on"
    std::span<const std::uint8_t> call_value =
        {};  // MSP and trace as the book keeps them, when made
  };
  // The rows the call for loan appended, the loan record as the call left it, and what else
  // it left.
  void take(const LoadedLoan& loan, std::span<const host::standin::ConceptRow> rows,
            host::ConstRecordView msp, const Call& call);
  // The same for a loan called on another thread, which made its rows' text there with a
  // RowText (and, for a table, measured their widths).
  struct Made {
    std::string_view text;
    std::span<const Table::Width> widths;
  };
  void take(const LoadedLoan& loan, std::span<const host::standin::ConceptRow> rows,
            const Made& made, host::ConstRecordView msp, const Call& call);
  // The totals and the summary, with the halts answered "go on", after the last loan; false
  // when the output's temporary file failed (errno).
  RunSummary& summary() { return summary_; }
  bool finish(std::size_t halts_answered) {
    summary_.halts_answered(halts_answered);
    return output_.end(summary_);
  }
  const KeyWords& words() const { return words_; }
  // The writer of the loans' rows of a writing run (the calls; the outcomes go there too);
  // null for a dry run.
  LoanTraces* traces() { return traces_ ? &*traces_ : nullptr; }
  // From now on each loan's call is also held against the closed period's (amount_warnings.h).
  // Not when there is no closed period: then no loan's amounts are gathered for it.
  void warn_with(AmountWarnings& w) { warnings_ = w.checks() ? &w : nullptr; }
  // The rows so far, for a run that ends before its last loan.
  bool rows_only() { return output_.rows_only(); }
  // Why the CSV stopped: a row its encoding cannot hold.
  const std::optional<Failure>& refusal() const { return output_.refusal(); }

 private:
  void store(const LoadedLoan& loan, std::size_t rows, host::ConstRecordView msp, const Call& call);
  void warn(const LoadedLoan& loan, host::ConstRecordView msp, const Call& call);

  const KeyWords& words_;
  RunOutput output_;
  RunSummary summary_;
  std::optional<ResultsTable> results_;
  std::optional<LoanTraces> traces_;
  AmountWarnings* warnings_ = nullptr;
  ConceptAmounts amounts_;  // the current loan's, for warnings_
};

}  // namespace tarvo::app

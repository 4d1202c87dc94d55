#include "app/run/run_sink.h"

namespace tarvo::app {

RunSink::RunSink(Output& out, Format format, const Period& period, Db* book)
    : output_(out, format) {
  if (book) results_.emplace(*book, period.id);
  output_.begin(period.id, period.payroll_type, period.first_day, period.last_day);
}

void RunSink::take(const LoadedLoan& loan, std::span<const host::standin::ConceptRow> rows,
                   host::ConstRecordView msp, const RunSummary::Reasons& reasons) {
  summary_.loan(reasons, rows.size());
  for (const host::standin::ConceptRow& r : rows) {
    const std::string c = r.concept_code();
    const double amount = r.amount();
    output_.row(loan.employee, loan.key, c, amount);
    if (results_) results_->add(loan.employee, loan.key, c, amount);
  }
  if (results_) results_->write_back(loan, msp);
}

}  // namespace tarvo::app

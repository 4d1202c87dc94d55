/*
 * Passes what one loan's call left to the summary, the run's output, the check against the closed
 * period and the book's tables. Both take() overloads count the loan first, hand on its rows, then
 * call warn() and store(); they differ in whether the rows' text is made here or arrives already
 * made. A dry run follows the same path without the two book writers. The loan's amounts gather in
 * amounts_ until warn() empties it, so loans have to be taken one after another.
 */
#include "app/run/run_sink.h"

#include <algorithm>

#include "host/cmp.h"
#include "host/msp.h"
#include "host/tab_n.h"

namespace tarvo::app {

RunSink::RunSink(Output& out, Format format, const Period& period, Db* book, const KeyWords& words,
                 StagedWrites* staged, CsvStyle csv)
    : words_(words), output_(out, format, words, std::move(csv)) {
  if (book) {
    results_.emplace(*book, period.id, staged);
    traces_.emplace(*book, period.id, staged);
  }
  summary_.dry_run(book == nullptr);
  output_.begin(period.id, period.payroll_type, period.first_day, period.last_day, book == nullptr);
}

void RunSink::take(const LoadedLoan& loan, std::span<const host::standin::ConceptRow> rows,
                   host::ConstRecordView msp, const Call& call) {
  summary_.loan(loan.key, reasons_of(call.trace), rows.size());
  for (const host::standin::ConceptRow& r : rows) {
    const std::string c = r.concept_code();
    const double amount = r.amount();
    output_.row(loan.employee, loan.key, c, amount);
    if (results_) results_->add(loan.employee, loan.key, c, amount);
    if (warnings_) amounts_.emplace_back(c, amount);
  }
  output_.write_held();
  warn(loan, msp, call);
  store(loan, rows.size(), msp, call);
}

void RunSink::take(const LoadedLoan& loan, std::span<const host::standin::ConceptRow> rows,
                   const Made& made, host::ConstRecordView msp, const Call& call) {
  summary_.loan(loan.key, reasons_of(call.trace), rows.size());
  for (const host::standin::ConceptRow& r : rows) {
    const host::ConstRecordView row(r.bytes);
    const std::string_view c = row.get(host::tab_n::Concepto);
    const double amount = row.get(host::tab_n::Valor);
    // Only the totals need the row here; its text is already in made.text and goes out whole
    // below.
    output_.tally(c, amount);
    if (results_) results_->add(loan.employee, loan.key, c, amount);
    if (warnings_) amounts_.emplace_back(c, amount);
  }
  warn(loan, msp, call);
  output_.made(made.text, rows.size(), made.widths);
  store(loan, rows.size(), msp, call);
}

void RunSink::warn(const LoadedLoan& loan, host::ConstRecordView msp, const Call& call) {
  if (!warnings_) return;
  // Per concept, summed, in concept order, as the book's rows are read back.
  std::ranges::stable_sort(amounts_, {}, &ConceptAmounts::value_type::first);
  // Equal codes are now adjacent, so comparing with the last sum is enough: B 1, A 2, B 3 become A
  // 2, B 4. The stable sort keeps a concept's amounts in posting order, which fixes the order of
  // the floating-point additions.
  ConceptAmounts summed;
  for (auto& [code, amount] : amounts_) {
    if (!summed.empty() && summed.back().first == code) {
      summed.back().second += amount;
    } else {
      summed.emplace_back(std::move(code), amount);
    }
  }
  // The codes were moved out, and the next loan must start from an empty list.
  amounts_.clear();
  const tarvo_trace& t = call.trace;
  warnings_->loan({loan.key, t.metodo_int, t.motivo_int, t.dias_int, t.dias, call.balance,
                   msp.get(host::msp::Amortizado), call.cmp.get(host::cmp::Cpt_Cuota).substr(0, 4),
                   std::move(summed)});
}

void RunSink::store(const LoadedLoan& loan, std::size_t rows, host::ConstRecordView msp,
                    const Call& call) {
  // The constructor sets results_ and traces_ together, so this one test covers both.
  if (!results_) return;
  results_->write_back(loan, msp);
  traces_->add({loan, rows, call.trace, msp, call.cmp, call.cpr, call.tnm, call.balance,
                call.defaults, call.halts, call.call_value});
}

}  // namespace tarvo::app

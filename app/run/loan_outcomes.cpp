/*
 * Turns what a call left behind into one outcome for the run history. With one thread, take()
 * joins the figures held since trace() with the loan record and the hooks' reads, and records the
 * result. With several, outcome_of() runs on the calling thread and record() later on the run's.
 */
#include "app/run/loan_outcomes.h"

#include "app/book/book.h"
#include "calc/day_number.h"
#include "calc/to_long.h"
#include "host/msp.h"

namespace tarvo::app {

LoanOutcomes::LoanOutcomes(Db& db, const Period& period, std::string_view plugin, LoanCursor* loans,
                           StagedWrites* staged)
    : record_(db, period.id, plugin, staged) {
  if (loans) loans->fingerprint_inputs(period.inputs);
}

void LoanOutcomes::take(LoanCursor& loans, const BookHooks& hooks, host::ConstRecordView msp) {
  record(outcome_of(loans, hooks, msp, int_due_, fin_int_), hooks);
  int_due_ = 0;  // a call that never traces (a refused host table) leaves nothing behind
  fin_int_ = 0;
}

void LoanOutcomes::record(const RunRecorder::Outcome& x, const BookHooks& hooks) {
  record_.outcome(x);
  for (const BookHooks::HaltMet& m : hooks.halts()) record_.halt(x.loan, m.message, m.answer);
}

RunRecorder::Outcome LoanOutcomes::outcome_of(LoanCursor& loans, const BookHooks& hooks,
                                              host::ConstRecordView msp, std::int32_t int_due,
                                              double fin_int) {
  const LoadedLoan& loan = loans.loan();
  RunRecorder::Outcome x;
  x.loan = loan.key;
  const host::StoredDate f_ult = msp.get(host::msp::F_Ult_Int);
  const std::int32_t per_i = msp.get(host::msp::Per_I);
  if (std::string iso = format_iso_date(f_ult); !iso.empty()) x.f_ult_int = std::move(iso);
  x.per_i = per_i;
  x.balance = loan.balance;
  x.amortizado = msp.get(host::msp::Amortizado);
  x.interest_due = int_due != 0;
  if (x.interest_due) {
    // Worked out only when the due flag is set; otherwise, or when the day formats to nothing,
    // fin_int stays unset.
    std::string fin = format_iso_date(calc::store_date(calc::cut_to_long(fin_int)));
    if (!fin.empty()) x.fin_int = std::move(fin);
  }
  for (const BookHooks::Read& r : hooks.reads()) {
    // Each answer joins the loan's inputs before the digest and the parts are asked for below;
    // added later, it would be missing from both.
    loans.inputs().setting(r.name, r.answer);
    x.settings_read += r.name;
    x.settings_read += '\n';
  }
  x.inputs = loans.inputs_digest(f_ult, per_i);
  x.parts = loans.inputs_parts();
  return x;
}

}  // namespace tarvo::app

/*
 * Explains a halt from four figures: last interest date, days of interest, period end and extra
 * days. The figures come from the host's records during a call, or from the stored outcome
 * afterwards, and both ways end in halt_words(), so the wording is the same.
 */
#include "app/run/halt_words.h"

#include "app/book/book.h"
#include "calc/day_number.h"
#include "host/cpr.h"
#include "host/msp.h"

namespace tarvo::app {

std::string halt_words(const HaltFigures& f) {
  // Only the halt of an interest not yet due is told in words: another halt is left as it is.
  const calc::DayNumber last = calc::load_date(f.last);
  // Summed in 64 bits so that a large per_i cannot overflow. With day numbers 100 + 15 against 113
  // + 2 the interest is due and nothing is said; against 113 + 0 it is not.
  if (last > 0 && std::int64_t{last} + f.per_i <= std::int64_t{calc::load_date(f.end)} + f.extra)
    return "";
  std::string s = "(" + std::string(f.loan) + ": interest not yet due: ";
  if (last <= 0) return s + "the loan has no last interest date, nor a day its interest starts)";
  s += "last interest date " + format_iso_date(f.last) + " plus " + std::to_string(f.per_i) +
       (f.per_i == 1 ? " day" : " days") + " falls after the period's end " +
       format_iso_date(f.end);
  if (f.extra != 0) s += " plus " + std::to_string(f.extra) + (f.extra == 1 ? " day" : " days");
  return s + ")";
}

HaltFigures halt_figures(std::string_view loan, host::ConstRecordView msp,
                         host::ConstRecordView cpr) {
  HaltFigures f{loan, msp.get(host::msp::F_Ult_Int), msp.get(host::msp::Per_I),
                cpr.get(host::cpr::F_Fin)};
  // A period that ends on 28 or 29 February is taken to end on the 30th.
  if (f.end.month == 2 && f.end.day >= 28) f.extra = 30 - f.end.day;
  return f;
}

std::string stored_halt_words(Db& db, std::string_view period, std::string_view loan) {
  // The LEFT JOIN keeps a loan whose call was not stored; an inner join would lose its words.
  Stmt q(db.get(),
         "SELECT o.f_ult_int, o.per_i, p.last_day, tarvo_trace_field(t.trace, 'DiasExc') "
         "FROM loan_outcomes o JOIN periods p ON p.id = o.period "
         "LEFT JOIN loan_calls t ON t.period = o.period AND t.loan = o.loan "
         "WHERE o.period = ?1 AND o.loan = ?2");
  q.bind(1, period).bind(2, loan);
  // No stored outcome for the loan means no words, not an error.
  if (!q.step()) return "";
  HaltFigures f;
  f.loan = loan;
  if (!q.is_null(0)) f.last = parse_iso_date(q.text(0)).value_or(host::StoredDate{});
  f.per_i = q.integer(1);
  f.end = parse_iso_date(q.text(2)).value_or(host::StoredDate{});
  f.extra = static_cast<std::int32_t>(q.integer(3));
  return halt_words(f);
}

}  // namespace tarvo::app

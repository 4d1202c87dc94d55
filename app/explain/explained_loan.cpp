// The words explain's two forms share (app/explain/explained_loan.h).
#include "app/explain/explained_loan.h"

#include <fmt/format.h>

#include "app/book/book.h"
#include "app/replay/trace_json.h"
#include "app/run/halt_words.h"
#include "app/show/small_words.h"
#include "calc/day_number.h"
#include "host/cpr.h"

namespace tarvo::app::explained {

// A stored date as 'YYYY-MM-DD', or "none".
std::string date_words(host::StoredDate d) {
  const std::string s = format_iso_date(d);
  return s.empty() ? "none" : s;
}
// A day number held in a real (WorkRecord.FinInt), cut toward zero, as a date.
std::string day_words(double day) {
  if (!(day >= 1 && day <= 3.7e6)) return "none";
  return date_words(calc::store_date(static_cast<calc::DayNumber>(day)));
}
std::string day_iso(double day) {
  if (!(day >= 1 && day <= 3.7e6)) return "";
  return format_iso_date(calc::store_date(static_cast<calc::DayNumber>(day)));
}
// A date some days after a stored date; none when it holds no date.
std::string days_after(host::StoredDate d, std::int32_t days) {
  const calc::DayNumber n = calc::load_date(d);
  if (n <= 0) return "";
  return format_iso_date(calc::store_date(n + days));
}
// A figure as the plug-in holds it: the shortest decimal that reads back as the same real.
std::string num(double v) {
  return format_real(v);
}

std::string halt_words_of(const Loan& l) {
  HaltFigures f;
  f.loan = l.call.loan;
  f.last = l.f_ult_int_after;
  f.per_i = l.per_i_after;
  if (l.call.cpr.size() >= host::cpr::kSize)
    f.end = host::ConstRecordView(l.call.cpr).get(host::cpr::F_Fin);
  f.extra = l.call.trace.dias_exc;
  return halt_words(f);
}

std::string method_words(std::int32_t m) {
  switch (m) {
    case 1:
      return "period days";
    case 2:
      return "elapsed days since the last interest date";
    default:
      return "none";
  }
}
std::string mode_words(std::string_view tp) {
  if (tp == "A") return "mode A, on the balance";
  if (tp == "V") return "mode V, on the balance less the installment";
  return tp.empty() ? "no mode (the loan bears no interest)"
                    : "mode " + std::string(tp) + " (bears no interest: only A and V do)";
}
// A count of days as a person writes it: "1 day", "30 days", "-2 days".
std::string days_words(std::int64_t n) {
  return n >= 0 ? count_of(static_cast<std::size_t>(n), "day") : std::to_string(n) + " days";
}
bool actual_year(std::string_view base) {
  return base == "J";
}

// The answer the plug-in kept of a setting (trace_json.h); a setting no local keeps is shown
// without its value.
std::optional<std::string> setting_value(const tarvo_trace& t, std::string_view name) {
  for (const SettingLocal& s : kSettingLocals) {
    if (s.name == name) return std::string(t.*s.local);
  }
  return std::nullopt;
}

bool is_default(const Loan& l, std::string_view name) {
  for (const std::string& d : l.call.defaults) {
    if (d == name) return true;
  }
  return false;
}

// The period-day method fetches the balance as the book answered it; the elapsed-day method
// keeps what it fetched in the working record.
double fetched_balance(const Loan& l) {
  return l.call.trace.metodo_int == 2 ? l.call.trace.saldo_bruto : l.call.balance;
}

// The place of the entry the walk chose among the loan's entries: the last one it read.
std::int32_t chosen_entry(const tarvo_trace& t) {
  switch (t.motivo_cuota) {
    case TARVO_REASON_CHARGED:
    case TARVO_REASON_ENTRY_NOT_POSITIVE:
    case TARVO_REASON_NOT_FINITE:
      return t.entradas;
    default:
      return 0;
  }
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace tarvo::app::explained

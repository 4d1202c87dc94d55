#include "app/explain/explanation.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/book/book.h"
#include "app/book_guard.h"
#include "app/explain/fresh_call.h"
#include "app/explain/untraced_explanation.h"
#include "app/month/run_history.h"
#include "app/replay/trace_json.h"
#include "app/run/broken_loans.h"
#include "app/run/current_run.h"
#include "app/run/loan_traces.h"
#include "app/run/period.h"
#include "app/run/stored_value.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/reason.h"
#include "app/show/small_words.h"
#include "app/show/text_lines.h"
#include "calc/day_number.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/tnm.h"

namespace tarvo::app {

namespace {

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

// One loan's call, stored or fresh, with what explain shows of it.
struct Loan {
  StoredCall call;
  std::vector<std::pair<std::string, double>> rows;  // concept, amount, in posting order
  // The row of each concept, in the order the plug-in posts them; nullptr when not charged.
  const std::pair<std::string, double>* posted[3] = {nullptr, nullptr, nullptr};
  std::vector<std::string> settings_read;  // in the order the call read them
  // MSP:F_Ult_Int and MSP:Per_I as the call left them (the elapsed-day method may set them).
  host::StoredDate f_ult_int_after;
  std::int32_t per_i_after = 0;
  std::vector<std::string> halts;  // the messages answered "go on"
  bool dry_run = false;
  std::string run_at;  // the stored run's time
};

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

Json figures_json(const Loan& l, Concept c) {
  const tarvo_trace& t = l.call.trace;
  const host::ConstRecordView msp(l.call.msp), cmp(l.call.cmp), cpr(l.call.cpr), tnm(l.call.tnm);
  Json j;
  switch (c) {
    case Concept::installment:
      j["balance"] = real_json(l.call.balance);
      j["entries_read"] = t.entradas;
      j["chosen_entry"] = chosen_entry(t);
      j["principal_reached"] = real_json(t.cap_acum);
      j["amortized"] = real_json(msp.get(host::msp::Amortizado));
      j["entry_installment"] = real_json(t.cuota_entrada);
      j["capped_with_balance"] = real_json(t.saldo_cuota);
      break;
    case Concept::interest:
      j["method"] = t.metodo_int;
      j["method_words"] = method_words(t.metodo_int);
      j["balance_fetched"] = real_json(fetched_balance(l));
      j["reduction"] = real_json(cmp.get(host::cmp::Desc_Saldo));
      j["balance"] = real_json(t.saldo_int);
      j["days"] = real_json(t.dias_int);
      j["period_days"] = t.dias;
      j["period_first_day"] = format_iso_date(cpr.get(host::cpr::F_Ini));
      j["period_last_day"] = format_iso_date(cpr.get(host::cpr::F_Fin));
      j["day_cap"] = real_json(tnm.get(host::tnm::Max_Dias));
      j["extra_days"] = t.dias_exc;
      j["from"] = format_iso_date(l.f_ult_int_after);
      j["to"] = t.fin_int >= 1 ? day_iso(t.fin_int) : "";
      j["due_from"] = t.metodo_int == 2 ? days_after(l.f_ult_int_after, l.per_i_after) : "";
      j["day_count"] =
          t.metodo_int == 2 && !actual_year(msp.get(host::msp::Base_Int)) ? "30/360" : "actual";
      j["year_base"] = real_json(t.base_anio);
      j["rate"] = real_json(msp.get(host::msp::Tasa_Int));
      j["factor"] = real_json(t.factor);
      j["rounded"] = real_json(t.interes_bruto);
      j["installment_v"] = real_json(t.cuota);
      j["reduction_v"] = real_json(t.rebaja_v);
      break;
    case Concept::additional_charge:
      j["rate"] = real_json(msp.get(host::msp::Tasa_Adic));
      j["loan_amount"] = real_json(msp.get(host::msp::Monto));
      j["minimum"] = real_json(cmp.get(host::cmp::Monto_Min));
      j["balance"] = real_json(t.saldo);
      j["days"] = t.dias;
      j["factor"] = real_json(tnm.get(host::tnm::Factor));
      j["divisor"] = real_json(tnm.get(host::tnm::Divisor));
      j["charge"] = real_json(t.cargo);
      break;
  }
  return j;
}

Json as_json(const ExplainOptions& o, const Loan& l) {
  const host::ConstRecordView msp(l.call.msp), cmp(l.call.cmp);
  const tarvo_trace& t = l.call.trace;
  Json j;
  j["period"] = o.period;
  j["loan"] = l.call.loan;
  j["employee"] = l.call.employee;
  j["dry_run"] = l.dry_run;
  j["run_at"] = l.dry_run ? Json(nullptr) : Json(l.run_at);
  Json in;
  in["first_interest_date"] = format_iso_date(msp.get(host::msp::F_Ini_Int));
  in["last_interest_date"] = format_iso_date(msp.get(host::msp::F_Ult_Int));
  in["amount"] = real_json(msp.get(host::msp::Monto));
  in["amortized"] = real_json(msp.get(host::msp::Amortizado));
  in["interest_mode"] = std::string(msp.get(host::msp::Tp_Int));
  in["interest_rate"] = real_json(msp.get(host::msp::Tasa_Int));
  in["interest_period_days"] = msp.get(host::msp::Per_I);
  in["year_base"] = std::string(msp.get(host::msp::Base_Int));
  in["year_base_words"] =
      actual_year(msp.get(host::msp::Base_Int)) ? "actual days of the year" : "360 days";
  in["interest_method"] = method_words(t.metodo_int);
  in["additional_rate"] = real_json(msp.get(host::msp::Tasa_Adic));
  in["reduction"] = real_json(cmp.get(host::cmp::Desc_Saldo));
  in["minimum_amount"] = real_json(cmp.get(host::cmp::Monto_Min));
  in["balance"] = real_json(l.call.balance);
  j["inputs"] = in;
  j["written_back"] = {{"last_interest_date", format_iso_date(l.f_ult_int_after)},
                       {"interest_period_days", l.per_i_after}};
  Json settings = Json::array();
  for (const std::string& name : l.settings_read) {
    const std::optional<std::string> v = setting_value(t, name);
    settings.push_back({{"name", name},
                        {"value", v ? Json(*v) : Json(nullptr)},
                        {"default", is_default(l, name)}});
  }
  j["settings"] = settings;
  Json concepts = Json::object();
  for (int i = 0; i < 3; ++i) {
    const Concept c = kConcepts[i];
    Json e;
    e["reason"] = std::string(reason_key(reason_of(t, c)));
    e["reason_words"] = std::string(reason_words(reason_of(t, c)));
    if (l.posted[i]) {
      e["concept"] = l.posted[i]->first;
      e["amount"] = real_json(l.posted[i]->second);
    }
    e["figures"] = figures_json(l, c);
    concepts[std::string(concept_key(c))] = e;
  }
  j["concepts"] = concepts;
  j["halts"] = l.call.halts;
  j["halt_messages"] = l.halts;
  j["trace"] = trace_json(t);
  return j;
}

// Every line goes through the escaping of every text shown to a person: loan keys,
// employees, concept codes, setting values and halt messages come from the book as they are.
std::string as_text(const ExplainOptions& o, const Loan& l) {
  const host::ConstRecordView msp(l.call.msp), cmp(l.call.cmp), cpr(l.call.cpr), tnm(l.call.tnm);
  const tarvo_trace& t = l.call.trace;
  std::string s;
  auto line = [&s](const std::string& x) { s += printable(x) + "\n"; };
  line("loan " + l.call.loan + " of employee " + l.call.employee + ", period " + o.period + " (" +
       date_words(cpr.get(host::cpr::F_Ini)) + " to " + date_words(cpr.get(host::cpr::F_Fin)) +
       ")");
  if (l.dry_run) {
    line(
        "  a dry run: the plug-in called now on the book as it is, not the stored run; "
        "nothing written");
  } else {
    line("  as the run of " + l.run_at + " posted it");
  }
  const host::StoredDate f_ult = msp.get(host::msp::F_Ult_Int);
  const std::int32_t per_i = msp.get(host::msp::Per_I);
  line("  first interest date  " + date_words(msp.get(host::msp::F_Ini_Int)));
  line("  last interest date   " + date_words(f_ult) +
       (format_iso_date(l.f_ult_int_after) != format_iso_date(f_ult)
            ? " (the call set it to " + date_words(l.f_ult_int_after) + ")"
            : ""));
  line("  amount               " + format_money(msp.get(host::msp::Monto)));
  line("  amortized            " + format_money(msp.get(host::msp::Amortizado)));
  line("  interest             " + mode_words(msp.get(host::msp::Tp_Int)) + ", " +
       num(msp.get(host::msp::Tasa_Int)) + " % a year");
  line("  interest period      " + days_words(per_i) +
       (l.per_i_after != per_i
            ? " (the call set it to " + std::to_string(l.per_i_after) + ", the period's days)"
            : ""));
  line(std::string("  year base            ") + (actual_year(msp.get(host::msp::Base_Int))
                                                     ? "actual days of the year (365 or 366)"
                                                     : "360 days, months of 30"));
  if (t.metodo_int != 0) line("  interest method      " + method_words(t.metodo_int));
  line("  additional rate      " + num(msp.get(host::msp::Tasa_Adic)) + " %");
  line("  balance answered     " + format_money(l.call.balance));
  for (const std::string& name : l.settings_read) {
    const std::optional<std::string> v = setting_value(t, name);
    line("  setting " + name + " = " + (v ? "\"" + trimmed(*v) + "\"" : "(not kept)") +
         (is_default(l, name) ? " (the default: not set in the book)" : " (set in the book)"));
  }
  for (int i = 0; i < 3; ++i) {
    const Concept c = kConcepts[i];
    const std::int32_t r = reason_of(t, c);
    std::string head = std::string(concept_words(c)) + ": ";
    if (l.posted[i]) {
      head += "charged " + format_money(l.posted[i]->second) + " as concept " + l.posted[i]->first +
              " (exactly " + num(l.posted[i]->second) + ")";
    } else {
      head += "nothing, " + std::string(reason_words(r));
    }
    line(head);
    if (r == TARVO_REASON_NOT_REACHED || r == TARVO_REASON_BALANCE_NOT_POSITIVE) {
      if (r == TARVO_REASON_BALANCE_NOT_POSITIVE && c == Concept::additional_charge &&
          t.motivo_cuota != TARVO_REASON_BALANCE_NOT_POSITIVE)
        line("  the balance fetched again for the charge: " + format_money(t.saldo));
      continue;
    }
    switch (c) {
      case Concept::installment: {
        const std::int32_t chosen = chosen_entry(t);
        if (t.entradas == 0) {
          line("  schedule walk: the schedule has no entry of the loan");
          break;
        }
        line("  schedule walk: " +
             count_of(static_cast<std::size_t>(t.entradas), "entry", "entries") + " read; " +
             (chosen ? "entry " + std::to_string(chosen) + " chosen, where the principal reached "
                     : "the principal reached only ") +
             format_money(t.cap_acum) + " against " + format_money(msp.get(host::msp::Amortizado)) +
             " amortized");
        if (chosen) {
          line("  the chosen entry's installment " + format_money(t.cuota_entrada) +
               ", the balance " + format_money(t.saldo_cuota) +
               (t.saldo_cuota < t.cuota_entrada ? ": capped to the balance" : ""));
        }
        break;
      }
      case Concept::interest:
        if (r == TARVO_REASON_NO_INTEREST) {
          line("  " + mode_words(msp.get(host::msp::Tp_Int)));
          break;
        }
        if (r == TARVO_REASON_CONCEPT_BLANK || t.metodo_int == 0) break;
        if (!l.settings_read.empty())
          line("  method: " + method_words(t.metodo_int) + " (the setting MSP:TpCalcInt is \"" +
               trimmed(t.tp_calc_int) + "\")");
        else
          line("  method: " + method_words(t.metodo_int));
        if (t.metodo_int == 2) {
          const std::string due = days_after(l.f_ult_int_after, l.per_i_after);
          if (r == TARVO_REASON_NO_LAST_DATE) {
            line("  neither a last nor a first interest date to count the days from");
            break;
          }
          line("  due test: last interest date " + date_words(l.f_ult_int_after) + " + " +
               days_words(l.per_i_after) + " of interest period = " + (due.empty() ? "none" : due) +
               (r == TARVO_REASON_NOT_DUE ? ", after" : ", not after") + " the period's last day " +
               date_words(cpr.get(host::cpr::F_Fin)) +
               (t.dias_exc ? " + " + days_words(t.dias_exc) + " for February" : ""));
          if (r == TARVO_REASON_NOT_DUE) {
            line("  due from " + (due.empty() ? std::string("none") : due) +
                 ": a period that ends then or later charges it");
            break;
          }
        }
        line("  balance fetched " + format_money(fetched_balance(l)) + ", less a reduction of " +
             format_money(cmp.get(host::cmp::Desc_Saldo)) + ", rounded" +
             (t.metodo_int == 2 && msp.get(host::msp::Tp_Int) == "V"
                  ? ", less the installment " + format_money(t.cuota) + " (mode V)"
                  : "") +
             ": interest base " + format_money(t.saldo_int));
        if (t.metodo_int == 2) {
          line(
              "  days from " + date_words(l.f_ult_int_after) + " to " + day_words(t.fin_int) +
              (t.fin_int < calc::load_date(cpr.get(host::cpr::F_Fin))
                   ? " (where the period's " + days_words(t.dias) + " end)"
                   : "") +
              ": " + (t.dias_int == 1 ? std::string("1 day") : num(t.dias_int) + " days") + " (" +
              (actual_year(msp.get(host::msp::Base_Int)) ? "actual" : "30/360, months of 30 days") +
              ")");
        } else {
          line("  period days: " + days_words(t.dias) + ", the period " +
               date_words(cpr.get(host::cpr::F_Ini)) + " to " +
               date_words(cpr.get(host::cpr::F_Fin)) + " counted at most " +
               num(tnm.get(host::tnm::Max_Dias)) + " days by the payroll type");
        }
        line("  " + num(msp.get(host::msp::Tasa_Int)) + " % a year over a " + num(t.base_anio) +
             "-day year: factor " + num(msp.get(host::msp::Tasa_Int)) + " / 100 / " +
             num(t.base_anio) + " x " + num(t.dias_int) + " = " + num(t.factor));
        line("  Round(" + num(t.saldo_int) + " x " + num(t.factor) + ") = " + num(t.interes_bruto) +
             ", to a whole unit at 15 digits, halves away from zero");
        if (t.rebaja_v != 0)
          line("  mode V takes off Round((installment " + num(t.cuota) + " - interest " +
               num(t.interes_bruto) + ") x " + num(t.factor) + ") = " + num(t.rebaja_v) +
               ", leaving " + num(t.interes_bruto - t.rebaja_v));
        break;
      case Concept::additional_charge:
        if (r == TARVO_REASON_NO_RATE || r == TARVO_REASON_CONCEPT_BLANK) break;
        if (r == TARVO_REASON_NOT_ABOVE_MINIMUM) {
          line("  the loan amount " + format_money(msp.get(host::msp::Monto)) +
               " against the minimum " + format_money(cmp.get(host::cmp::Monto_Min)) +
               ": the charge applies above it only");
          break;
        }
        line("  (" + num(msp.get(host::msp::Tasa_Adic)) + " / 100 x " +
             num(msp.get(host::msp::Monto)) + " x " + days_words(t.dias) + " x " +
             num(tnm.get(host::tnm::Factor)) + ") / (" + num(tnm.get(host::tnm::Divisor)) +
             " x 1000) = " + num(t.cargo));
        line("  the rate " + num(msp.get(host::msp::Tasa_Adic)) + " % of the amount " +
             format_money(msp.get(host::msp::Monto)) + " for " + days_words(t.dias) +
             ", times the payroll type's factor over its divisor x 1000, not rounded; "
             "applies above " +
             format_money(cmp.get(host::cmp::Monto_Min)));
        break;
    }
  }
  if (l.call.halts > 0) {
    line(count_of(l.call.halts, "halt") + " answered \"go on\"" + (l.halts.empty() ? "" : ":"));
    for (const std::string& m : l.halts) line("  " + m);
  }
  return s;
}

// The rows the loan's call posted, each matched with its concept.
void match_rows(Loan& l) {
  // The plug-in posts the charged concepts in this order, one row each.
  std::size_t next = 0;
  for (int i = 0; i < 3; ++i) {
    if (reason_of(l.call.trace, kConcepts[i]) == TARVO_REASON_CHARGED && next < l.rows.size()) {
      l.posted[i] = &l.rows[next++];
    }
  }
}

// What the book keeps of the period's current run.
class StoredRun {
 public:
  StoredRun(Db& db, const std::string& period)
      : db_(db),
        period_(period),
        rows_(db.get(),
              "SELECT concept, amount FROM results WHERE period = ?1 AND loan = ?2 ORDER BY seq"),
        outcome_(db.get(),
                 "SELECT f_ult_int, per_i, settings_read FROM loan_outcomes "
                 "WHERE period = ?1 AND loan = ?2"),
        halts_(db.get(),
               "SELECT h.message FROM run_halts h JOIN runs r ON r.id = h.run "
               "WHERE r.period = ?1 AND r.replaced_by IS NULL AND h.loan = ?2 ORDER BY h.seq") {
    Stmt at(db.get(), "SELECT run_at FROM period_traces WHERE period = ?1");
    at.bind(1, std::string_view(period));
    if (at.step()) run_at_ = at.text(0);
  }

  // The loans one after the other in the run's order, every one of them (explain --all):
  // their rows and halts come from one walk each instead of a search per loan.
  void in_order() {
    all_rows_ = Stmt(db_.get(),
                     "SELECT loan, concept, amount FROM results WHERE period = ?1 "
                     "ORDER BY seq");
    all_rows_.bind(1, std::string_view(period_));
    row_ = all_rows_.step();
    all_halts_ = Stmt(db_.get(),
                      "SELECT h.loan, h.message FROM run_halts h JOIN runs r ON r.id = h.run "
                      "WHERE r.period = ?1 AND r.replaced_by IS NULL ORDER BY h.seq");
    all_halts_.bind(1, std::string_view(period_));
    halt_ = all_halts_.step();
  }

  std::optional<Loan> loan(std::string_view key) {
    std::optional<StoredCall> call = stored_call(db_, period_, key);
    if (!call) return std::nullopt;
    Loan l;
    l.call = std::move(*call);
    l.run_at = run_at_;
    const host::ConstRecordView msp(l.call.msp);
    l.f_ult_int_after = msp.get(host::msp::F_Ult_Int);
    l.per_i_after = msp.get(host::msp::Per_I);
    outcome_.reset();
    outcome_.bind(1, std::string_view(period_)).bind(2, key);
    if (outcome_.step()) {
      if (std::optional<host::StoredDate> d = parse_iso_date(outcome_.text(0)))
        l.f_ult_int_after = *d;
      l.per_i_after = static_cast<std::int32_t>(outcome_.integer(1));
      l.settings_read = lines_of(outcome_.text(2));
    } else {
      l.settings_read = l.call.defaults;
    }
    outcome_.reset();
    if (all_rows_.get()) {
      for (; row_ && all_rows_.text(0) == key; row_ = all_rows_.step())
        l.rows.emplace_back(std::string(all_rows_.text(1)), all_rows_.real(2));
      for (; halt_ && all_halts_.text(0) == key; halt_ = all_halts_.step())
        l.halts.emplace_back(all_halts_.text(1));
    } else {
      rows_.reset();
      rows_.bind(1, std::string_view(period_)).bind(2, key);
      while (rows_.step()) l.rows.emplace_back(std::string(rows_.text(0)), rows_.real(1));
      rows_.reset();
      halts_.reset();
      halts_.bind(1, std::string_view(period_)).bind(2, key);
      while (halts_.step()) l.halts.emplace_back(halts_.text(0));
      halts_.reset();
    }
    match_rows(l);
    return l;
  }

 private:
  Db& db_;
  const std::string& period_;
  Stmt rows_, outcome_, halts_;
  std::string run_at_;
  Stmt all_rows_, all_halts_;  // in_order()'s walks, each at its next row
  bool row_ = false, halt_ = false;
};

Loan fresh_loan(const FreshCall& f) {
  Loan l;
  l.call = f.call;
  l.rows = f.rows;
  l.settings_read = f.settings_read;
  l.halts = f.halts;
  l.dry_run = true;
  const host::ConstRecordView after(f.msp_after);
  l.f_ult_int_after = after.get(host::msp::F_Ult_Int);
  l.per_i_after = after.get(host::msp::Per_I);
  match_rows(l);
  return l;
}

// Writes the loans' explanations one by one, framed as one document.
class Writer {
 public:
  Writer(const ExplainOptions& o, Output& out)
      : o_(o), out_(out), many_(o.all || o.loans.size() != 1) {
    if (o_.json && many_) out_.write("[");
  }
  void loan(const Loan& l) {
    if (o_.json) {
      json(as_json(o_, l));
    } else {
      text(as_text(o_, l));
    }
  }
  void json(const Json& loan) {
    std::string j = dump_json(loan, 2);
    if (many_) {
      // Each object indented one step inside the array; JSON texts hold no raw newline.
      std::string indented = "\n  ";
      for (char ch : j) {
        indented += ch;
        if (ch == '\n') indented += "  ";
      }
      j = (n_ ? "," : "") + indented;
    } else {
      j += "\n";
    }
    out_.write(j);
    ++n_;
  }
  void text(const std::string& loan) {
    out_.write((n_ ? "\n" : "") + loan);
    ++n_;
  }
  void end() {
    if (o_.json && many_) out_.write(n_ ? "\n]\n" : "]\n");
  }

 private:
  const ExplainOptions& o_;
  Output& out_;
  bool many_;
  std::size_t n_ = 0;
};

Failure unknown_loan(const ExplainOptions& o, std::string_view loan) {
  return bad_input(o.book + ": unknown loan " + quote_value(loan));
}

// Every loan asked for, checked before anything is written.
Result<void> check_loans(Db& db, const ExplainOptions& o, const Period& period) {
  Stmt known(db.get(), "SELECT payroll_type FROM loans WHERE loan = ?1");
  Stmt called(db.get(), "SELECT 1 FROM loan_traces WHERE period = ?1 AND loan = ?2");
  for (const std::string& loan : o.loans) {
    known.reset();
    known.bind(1, std::string_view(loan));
    if (!known.step()) return unknown_loan(o, loan);
    if (const std::optional<std::string> why = why_not_callable(db, loan))
      return bad_input(o.book + ": loan " + quote_value(loan) + ": " + *why +
                       ", so no run calls it");
    if (o.dry_run) {
      if (known.text(0) != period.payroll_type) {
        return bad_input(o.book + ": loan " + quote_value(loan) + " is of payroll type " +
                         quote_text(known.text(0)) + "; period " + quote_value(o.period) +
                         " is of " + quote_text(period.payroll_type));
      }
      continue;
    }
    called.reset();
    called.bind(1, std::string_view(o.period)).bind(2, std::string_view(loan));
    if (!called.step()) {
      return bad_input(o.book + ": loan " + quote_value(loan) + " is not in the stored run of " +
                       "period " + quote_value(o.period) + " (`tarvo run` it first)");
    }
  }
  return {};
}

Result<void> flushed(Output& out) {
  if (!out.flush()) {
    return failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return {};
}

// A stored run that kept no trace of its calls: one that called no loan, or a run of an
// earlier release, explained from what it kept (app/explain/untraced_explanation.h).
Result<void> explain_untraced(Db& db, const ExplainOptions& o, const Period& period,
                              const CurrentRun& stored, Output& out) {
  UntracedRun run(db, stored, period);
  std::vector<UntracedCall> asked;  // every loan asked for, checked before anything is written
  for (const std::string& key : o.loans) {
    Stmt known(db.get(), "SELECT 1 FROM loans WHERE loan = ?1");
    known.bind(1, std::string_view(key));
    if (!known.step()) return unknown_loan(o, key);
    std::optional<UntracedCall> c = run.call(key);
    if (!c) {
      return bad_input(o.book + ": loan " + quote_value(key) + " is not in the stored run of " +
                       "period " + quote_value(o.period) +
                       (stored.called_none() ? ", which called no loan" : ""));
    }
    asked.push_back(std::move(*c));
  }
  Writer w(o, out);
  const auto put = [&](const UntracedCall& c) {
    if (o.json) {
      w.json(run.json(c));
    } else {
      w.text(run.text(c));
    }
  };
  if (o.all) {
    if (stored.called_none() && !o.json) {
      out.write("period " + printable(o.period) + ": the run of " + run_time_words(stored.run_at) +
                " called no loan\n");
    }
    for (const std::string& key : run.loans()) {
      if (out.failed()) break;
      if (const std::optional<UntracedCall> c = run.call(key)) put(*c);
    }
  }
  for (const UntracedCall& c : asked) put(c);
  w.end();
  return flushed(out);
}

Result<void> run(const ExplainOptions& o, Output& out) {
  Result<Db> book = open_book(o.book, false);
  if (!book) return book.failure();
  Db& db = *book;
  const Result<Period> period = load_period(db, o.book, o.period);
  if (!period) return period.failure();
  if (!o.dry_run) {
    const std::optional<CurrentRun> stored = current_run(db, o.period);
    if (stored && !stored->traced) return explain_untraced(db, o, *period, *stored, out);
    if (!stored && o.all) {
      return bad_input(o.book + ": period " + quote_value(o.period) +
                       " has no stored run (`tarvo run` it first, or explain --dry-run)");
    }
  }
  if (Result<void> checked = check_loans(db, o, *period); !checked) return checked;
  Writer w(o, out);
  if (o.dry_run) {
    if (!o.entry) return failure("explain --dry-run: no plug-in to call");
    FreshCalls calls(db, *period, o.entry);
    if (o.all) {
      calls.each([&](const FreshCall& f) { w.loan(fresh_loan(f)); });
    } else {
      for (const std::string& key : o.loans) {
        const std::optional<FreshCall> f = calls.call(key);
        if (!f) return unknown_loan(o, key);  // checked above: not met
        w.loan(fresh_loan(*f));
      }
    }
  } else {
    StoredRun stored(db, o.period);
    if (o.all) {
      Stmt q(db.get(), "SELECT loan FROM loan_traces WHERE period = ?1 ORDER BY seq");
      q.bind(1, std::string_view(o.period));
      stored.in_order();
      while (q.step() && !out.failed()) {
        if (std::optional<Loan> l = stored.loan(q.text(0))) w.loan(*l);
      }
    } else {
      for (const std::string& key : o.loans) {
        std::optional<Loan> l = stored.loan(key);
        if (!l) return unknown_loan(o, key);  // checked above: not met
        w.loan(*l);
      }
    }
  }
  w.end();
  return flushed(out);
}

}  // namespace

Result<void> explain(const ExplainOptions& o, Output& out) noexcept {
  return guard_book(o.book, [&] { return run(o, out); });
}

}  // namespace tarvo::app

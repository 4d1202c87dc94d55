// A loan's explanation in words (app/explain/explained_loan.h), in the order a clerk reads it: the
// loan's inputs as they were loaded, the settings the call read, each concept charged or not
// and why with the figures it was worked from, and the halts answered "go on".
#include "app/explain/explained_loan.h"

#include "app/book/book.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/reason.h"
#include "app/show/small_words.h"
#include "calc/day_number.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/tnm.h"

namespace tarvo::app::explained {

namespace {

// Every line goes through the escaping of every text shown to a person: loan keys,
// employees, concept codes, setting values and halt messages come from the book as they are.
class LoanText {
 public:
  LoanText(const ExplainOptions& o, const Loan& l, const KeyWords& words)
      : o_(o),
        l_(l),
        words_(words),
        t_(l.call.trace),
        msp_(l.call.msp),
        cmp_(l.call.cmp),
        cpr_(l.call.cpr),
        tnm_(l.call.tnm) {}

  std::string text() {
    inputs();
    settings();
    for (int i = 0; i < 3; ++i) concept_lines(i);
    halts();
    return s_;
  }

 private:
  void line(const std::string& x) { s_ += printable(x) + "\n"; }

  // The loan, the period, where the call comes from, and the inputs as they were loaded.
  void inputs() {
    const Loan& l = l_;
    const std::string_view name = words_.name(l.call.employee);
    line("loan " + l.call.loan + " of employee " + l.call.employee +
         (name.empty() ? "" : " (" + std::string(name) + ")") + ", period " + o_.period + " (" +
         date_words(cpr_.get(host::cpr::F_Ini)) + " to " + date_words(cpr_.get(host::cpr::F_Fin)) +
         ")");
    if (l.dry_run) {
      line(
          "  a dry run: the plug-in called now on the book as it is, not the stored run; "
          "nothing written");
    } else {
      line("  as the run of " + l.run_at + " posted it");
    }
    const host::StoredDate f_ult = msp_.get(host::msp::F_Ult_Int);
    const std::int32_t per_i = msp_.get(host::msp::Per_I);
    line("  first interest date  " + date_words(msp_.get(host::msp::F_Ini_Int)));
    line("  last interest date   " + date_words(f_ult) +
         (format_iso_date(l.f_ult_int_after) != format_iso_date(f_ult)
              ? " (the call set it to " + date_words(l.f_ult_int_after) + ")"
              : ""));
    line("  amount               " + format_money(msp_.get(host::msp::Monto)));
    line("  amortized            " + format_money(msp_.get(host::msp::Amortizado)));
    line("  interest             " + mode_words(msp_.get(host::msp::Tp_Int)) + ", " +
         num(msp_.get(host::msp::Tasa_Int)) + " % a year");
    line("  interest period      " + days_words(per_i) +
         (l.per_i_after != per_i
              ? " (the call set it to " + std::to_string(l.per_i_after) + ", the period's days)"
              : ""));
    line(std::string("  year base            ") + (actual_year(msp_.get(host::msp::Base_Int))
                                                       ? "actual days of the year (365 or 366)"
                                                       : "360 days, months of 30"));
    if (t_.metodo_int != 0) line("  interest method      " + method_words(t_.metodo_int));
    line("  additional rate      " + num(msp_.get(host::msp::Tasa_Adic)) + " %");
    line("  balance answered     " + format_money(l.call.balance));
  }

  // The settings the call read, in the order it read them, each with where its value came from.
  void settings() {
    for (const std::string& name : l_.settings_read) {
      const std::optional<std::string> v = setting_value(t_, name);
      line("  setting " + name + " = " + (v ? "\"" + trimmed(*v) + "\"" : "(not kept)") +
           (is_default(l_, name) ? " (the default: not set in the book)" : " (set in the book)"));
    }
  }

  // One concept: charged or not and why, then the figures it was worked from.
  void concept_lines(int i) {
    const Concept c = kConcepts[i];
    const std::int32_t r = reason_of(t_, c);
    std::string head = std::string(concept_words(c)) + ": ";
    if (l_.posted[i]) {
      const std::string_view described = words_.description(l_.posted[i]->first);
      head += "charged " + format_money(l_.posted[i]->second) + " as concept " +
              l_.posted[i]->first +
              (described.empty() ? "" : " \"" + std::string(described) + "\"") + " (exactly " +
              num(l_.posted[i]->second) + ")";
    } else {
      head += "nothing, " + std::string(reason_words(r));
    }
    line(head);
    if (r == TARVO_REASON_NOT_REACHED || r == TARVO_REASON_BALANCE_NOT_POSITIVE) {
      if (r == TARVO_REASON_BALANCE_NOT_POSITIVE && c == Concept::additional_charge &&
          t_.motivo_cuota != TARVO_REASON_BALANCE_NOT_POSITIVE)
        line("  the balance fetched again for the charge: " + format_money(t_.saldo));
      return;
    }
    switch (c) {
      case Concept::installment:
        installment();
        break;
      case Concept::interest:
        interest(r);
        break;
      case Concept::additional_charge:
        additional_charge(r);
        break;
    }
  }

  // The installment: the walk of the loan's schedule and the entry it chose.
  void installment() {
    const std::int32_t chosen = chosen_entry(t_);
    if (t_.entradas == 0) {
      line("  schedule walk: the schedule has no entry of the loan");
      return;
    }
    const double amortized = msp_.get(host::msp::Amortizado);
    line("  schedule walk: " + count_of(static_cast<std::size_t>(t_.entradas), "entry", "entries") +
         " read; " +
         (chosen ? "entry " + std::to_string(chosen) + " chosen, where the principal reached "
                 : "the principal reached only ") +
         format_money(t_.cap_acum) + " against " + format_money(amortized) +
         " amortized (the principal total through the entry to charge)");
    if (!chosen && beside(t_.cap_acum, amortized)) {
      line("  in full: the principal reached " + num(t_.cap_acum) + " lies below the amortized " +
           num(amortized) + ", though both show as " + format_money(amortized) +
           ": the walk compares them in full, so it passed the last entry and found none to "
           "charge");
    }
    if (chosen && l_.total_before && beside(*l_.total_before, amortized)) {
      const std::string passed = std::to_string(chosen - 1);
      line("  in full: entry " + passed + "'s running total " + num(*l_.total_before) +
           " lies below the amortized " + num(amortized) + ", though both show as " +
           format_money(amortized) + ": the walk compares them in full, so it passed entry " +
           passed + " and charged entry " + std::to_string(chosen) + ", the first whose total (" +
           num(t_.cap_acum) + ") reaches it");
    }
    if (chosen) {
      line("  the chosen entry's installment " + format_money(t_.cuota_entrada) + ", the balance " +
           format_money(t_.saldo_cuota) +
           (t_.saldo_cuota < t_.cuota_entrada ? ": capped to the balance" : ""));
    }
  }

  // A running total below the amortized that shows as it to the cent: the walk passed the entry
  // a person reading the cents takes it to stop at.
  static bool beside(double total, double amortized) {
    return total < amortized && format_money(total) == format_money(amortized);
  }

  // The interest: the method, whether it is due (elapsed days), the base, the days, the sum.
  void interest(std::int32_t r) {
    if (r == TARVO_REASON_NO_INTEREST) {
      line("  " + mode_words(msp_.get(host::msp::Tp_Int)));
      return;
    }
    if (r == TARVO_REASON_CONCEPT_BLANK || t_.metodo_int == 0) return;
    if (!l_.settings_read.empty())
      line("  method: " + method_words(t_.metodo_int) + " (the setting MSP:TpCalcInt is \"" +
           trimmed(t_.tp_calc_int) + "\")");
    else
      line("  method: " + method_words(t_.metodo_int));
    if (t_.metodo_int == 2 && !interest_due(r)) return;
    line("  balance fetched " + format_money(fetched_balance(l_)) + ", less a reduction of " +
         format_money(cmp_.get(host::cmp::Desc_Saldo)) + ", rounded" +
         (t_.metodo_int == 2 && msp_.get(host::msp::Tp_Int) == "V"
              ? ", less the installment " + format_money(t_.cuota) + " (mode V)"
              : "") +
         ": interest base " + format_money(t_.saldo_int));
    interest_days();
    line("  " + num(msp_.get(host::msp::Tasa_Int)) + " % a year over a " + num(t_.base_anio) +
         "-day year: factor " + num(msp_.get(host::msp::Tasa_Int)) + " / 100 / " +
         num(t_.base_anio) + " x " + num(t_.dias_int) + " = " + num(t_.factor));
    line("  Round(" + num(t_.saldo_int) + " x " + num(t_.factor) + ") = " + num(t_.interes_bruto) +
         ", to a whole unit at 15 digits, halves away from zero");
    if (t_.rebaja_v != 0)
      line("  mode V takes off Round((installment " + num(t_.cuota) + " - interest " +
           num(t_.interes_bruto) + ") x " + num(t_.factor) + ") = " + num(t_.rebaja_v) +
           ", leaving " + num(t_.interes_bruto - t_.rebaja_v));
  }

  // The elapsed-day method's due test; false when the interest was not worked out past it.
  bool interest_due(std::int32_t r) {
    const std::string due = days_after(l_.f_ult_int_after, l_.per_i_after);
    if (r == TARVO_REASON_NO_LAST_DATE) {
      line("  neither a last nor a first interest date to count the days from");
      return false;
    }
    line("  due test: last interest date " + date_words(l_.f_ult_int_after) + " + " +
         days_words(l_.per_i_after) + " of interest period = " + (due.empty() ? "none" : due) +
         (r == TARVO_REASON_NOT_DUE ? ", after" : ", not after") + " the period's last day " +
         date_words(cpr_.get(host::cpr::F_Fin)) +
         (t_.dias_exc ? " + " + days_words(t_.dias_exc) + " for February" : ""));
    if (r == TARVO_REASON_NOT_DUE) {
      line("  due from " + (due.empty() ? std::string("none") : due) +
           ": a period that ends then or later charges it");
      return false;
    }
    return true;
  }

  // The days the interest runs over: elapsed since the last interest date, or the period's.
  void interest_days() {
    if (t_.metodo_int == 2) {
      line("  days from " + date_words(l_.f_ult_int_after) + " to " + day_words(t_.fin_int) +
           (t_.fin_int < calc::load_date(cpr_.get(host::cpr::F_Fin))
                ? " (where the period's " + days_words(t_.dias) + " end)"
                : "") +
           ": " + (t_.dias_int == 1 ? std::string("1 day") : num(t_.dias_int) + " days") + " (" +
           (actual_year(msp_.get(host::msp::Base_Int)) ? "actual" : "30/360, months of 30 days") +
           ")");
    } else {
      line("  period days: " + days_words(t_.dias) + ", the period " +
           date_words(cpr_.get(host::cpr::F_Ini)) + " to " +
           date_words(cpr_.get(host::cpr::F_Fin)) + " counted at most " +
           num(tnm_.get(host::tnm::Max_Dias)) + " days by the payroll type");
    }
  }

  // The additional charge: the minimum it applies above, and its sum.
  void additional_charge(std::int32_t r) {
    if (r == TARVO_REASON_NO_RATE || r == TARVO_REASON_CONCEPT_BLANK) return;
    if (r == TARVO_REASON_NOT_ABOVE_MINIMUM) {
      line("  the loan amount " + format_money(msp_.get(host::msp::Monto)) +
           " against the minimum " + format_money(cmp_.get(host::cmp::Monto_Min)) +
           ": the charge applies above it only");
      return;
    }
    line("  (" + num(msp_.get(host::msp::Tasa_Adic)) + " / 100 x " +
         num(msp_.get(host::msp::Monto)) + " x " + days_words(t_.dias) + " x " +
         num(tnm_.get(host::tnm::Factor)) + ") / (" + num(tnm_.get(host::tnm::Divisor)) +
         " x 1000) = " + num(t_.cargo));
    line("  the rate " + num(msp_.get(host::msp::Tasa_Adic)) + " % of the amount " +
         format_money(msp_.get(host::msp::Monto)) + " for " + days_words(t_.dias) +
         ", times the payroll type's factor over its divisor x 1000, not rounded; "
         "applies above " +
         format_money(cmp_.get(host::cmp::Monto_Min)));
  }

  // The halts the call raised and the run answered "go on", with their messages.
  void halts() {
    if (l_.call.halts > 0) {
      line(count_of(l_.call.halts, "halt") + " answered \"go on\"" + (l_.halts.empty() ? "" : ":"));
      const std::string words = halt_words_of(l_);
      for (const std::string& m : l_.halts) {
        line("  " + m);
        if (!words.empty()) line("  " + words);
      }
    }
  }

  const ExplainOptions& o_;
  const Loan& l_;
  const KeyWords& words_;
  const tarvo_trace& t_;
  const host::ConstRecordView msp_, cmp_, cpr_, tnm_;
  std::string s_;
};

}  // namespace

std::string as_text(const ExplainOptions& o, const Loan& l, const KeyWords& words) {
  return LoanText(o, l, words).text();
}

}  // namespace tarvo::app::explained

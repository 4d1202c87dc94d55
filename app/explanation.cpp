/*
 * Turns the stored call of one loan in one period into an explanation, as words or as JSON. run
 * opens the book, loads the period and the call, then pairs each concept the trace marks as
 * charged with its row in results. The outcome sits in a Loan, which as_json and as_text only
 * read. Both walk the concepts by their index in kConcepts, and Loan::posted shares that index.
 * The figures are taken from the call's records and trace, so nothing here multiplies or rounds
 * them.
 */
#include "app/explanation.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/book/book.h"
#include "app/money.h"
#include "app/reason.h"
#include "app/run/book_guard.h"
#include "app/run/loan_traces.h"
#include "app/run/period.h"
#include "app/run/stored_value.h"
#include "app/trace_json.h"
#include "calc/day_number.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "host/tnm.h"

namespace tarvo::app {

namespace {

// A stored date as 'YYYY-MM-DD', or "none".
std::string date_words(host::StoredDate d) {
  // format_iso_date marks an absent date by empty text; figures_json and as_json pass that on as
  // it is, the words replace it.
  const std::string s = format_iso_date(d);
  return s.empty() ? "none" : s;
}
// The range is tested before the cast, since casting a double too large for an integer type is
// undefined. The test is negated so that NaN, which fails both comparisons, also ends as "none",
// as 0 does.
std::string day_words(double day) {
  if (!(day >= 1 && day <= 3.7e6)) return "none";
  return date_words(calc::store_date(static_cast<calc::DayNumber>(day)));
}
// The shortest text that reads back as the same double: 12.5 stays "12.5", and a factor keeps all
// its digits.
std::string num(double v) {
  return fmt::format("{}", v);
}

// Any number but 1 and 2 gives "none"; when it is 0, as_text leaves out the balance and factor
// lines.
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
// Matched exactly, capitals included: "a" comes back as "a (unknown)", so an unexpected code is
// shown rather than taken for a mode.
std::string mode_words(std::string_view tp) {
  if (tp == "A") return "A, on the balance";
  if (tp == "V") return "V, the installment comes off first";
  return tp.empty() ? "none (the loan bears no interest)" : std::string(tp) + " (unknown)";
}
// Picks the words alone: an empty or unknown base is told as 30/360, while the days and the year
// length shown are the trace's dias_int and base_anio.
bool actual_year(std::string_view base) {
  return base == "J";
}

// posted points into rows, so rows must not grow or be reordered once it is filled, and a copied
// Loan would still point into the rows of the first one. It is passed by reference for that
// reason.
struct Loan {
  StoredCall call;
  std::vector<std::pair<std::string, double>> rows;  // concept, amount, in posting order
  // The row of each concept, in the order the plug-in posts them; nullptr when not charged.
  const std::pair<std::string, double>* posted[3] = {nullptr, nullptr, nullptr};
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

// Whether the call read the interest method setting: the trace's initial text is empty.
bool setting_read(const Loan& l) {
  // The second test finds a default that is itself empty, which the trace's text alone cannot tell
  // from a setting that was not read.
  return l.call.trace.tp_calc_int[0] != '\0' || is_default(l, "MSP:TpCalcInt");
}

// Gives a concept's figures whatever its reason, unlike as_text, which drops those the reason
// makes pointless. A reader of the JSON has to look at the reason beside them first.
Json figures_json(const Loan& l, Concept c) {
  const tarvo_trace& t = l.call.trace;
  const host::ConstRecordView msp(l.call.msp), cmp(l.call.cmp), tnm(l.call.tnm);
  Json j;
  switch (c) {
    case Concept::installment:
      j["balance"] = real_json(l.call.balance);
      j["entries_read"] = t.entradas;
      j["principal_reached"] = real_json(t.cap_acum);
      j["amortized"] = real_json(msp.get(host::msp::Amortizado));
      j["entry_installment"] = real_json(t.cuota_entrada);
      j["capped_with_balance"] = real_json(t.saldo_cuota);
      break;
    case Concept::interest:
      j["method"] = t.metodo_int;
      j["balance_fetched"] = real_json(fetched_balance(l));
      j["reduction"] = real_json(cmp.get(host::cmp::Desc_Saldo));
      j["balance"] = real_json(t.saldo_int);
      j["days"] = real_json(t.dias_int);
      j["period_days"] = t.dias;
      j["extra_days"] = t.dias_exc;
      j["from"] = format_iso_date(msp.get(host::msp::F_Ult_Int));
      // Tested here because day_words would say "none" for a missing end day, while "from" beside
      // it is empty when there is no date.
      j["to"] = t.fin_int >= 1 ? day_words(t.fin_int) : "";
      j["day_count"] = actual_year(msp.get(host::msp::Base_Int)) ? "actual" : "30/360";
      j["year_base"] = real_json(t.base_anio);
      j["rate"] = real_json(msp.get(host::msp::Tasa_Int));
      j["factor"] = real_json(t.factor);
      j["rounded"] = real_json(t.interes_bruto);
      j["reduction_v"] = real_json(t.rebaja_v);
      break;
    case Concept::additional_charge:
      j["rate"] = real_json(msp.get(host::msp::Tasa_Adic));
      j["loan_amount"] = real_json(msp.get(host::msp::Monto));
      j["minimum"] = real_json(cmp.get(host::cmp::Monto_Min));
      j["days"] = t.dias;
      j["factor"] = real_json(tnm.get(host::tnm::Factor));
      j["divisor"] = real_json(tnm.get(host::tnm::Divisor));
      break;
  }
  return j;
}

Json as_json(const ExplainOptions& o, const Loan& l) {
  const host::ConstRecordView msp(l.call.msp);
  const tarvo_trace& t = l.call.trace;
  Json j;
  j["period"] = o.period;
  j["loan"] = l.call.loan;
  j["employee"] = l.call.employee;
  Json in;
  in["first_interest_date"] = format_iso_date(msp.get(host::msp::F_Ini_Int));
  in["last_interest_date"] = format_iso_date(msp.get(host::msp::F_Ult_Int));
  in["amount"] = real_json(msp.get(host::msp::Monto));
  in["amortized"] = real_json(msp.get(host::msp::Amortizado));
  in["interest_mode"] = std::string(msp.get(host::msp::Tp_Int));
  in["interest_rate"] = real_json(msp.get(host::msp::Tasa_Int));
  in["interest_period_days"] = msp.get(host::msp::Per_I);
  in["year_base"] = std::string(msp.get(host::msp::Base_Int));
  in["additional_rate"] = real_json(msp.get(host::msp::Tasa_Adic));
  in["balance"] = real_json(l.call.balance);
  j["inputs"] = in;
  // Made an array at once, so that the key holds an empty list when the call did not read the
  // setting.
  Json settings = Json::array();
  if (setting_read(l))
    settings.push_back({{"name", "MSP:TpCalcInt"},
                        {"value", std::string(t.tp_calc_int)},
                        {"default", is_default(l, "MSP:TpCalcInt")}});
  j["settings"] = settings;
  Json concepts = Json::object();
  for (int i = 0; i < 3; ++i) {
    const Concept c = kConcepts[i];
    Json e;
    e["reason"] = std::string(reason_key(reason_of(t, c)));
    // A concept without a posted row has no "concept" or "amount" key at all, which keeps it apart
    // from one charged 0.
    if (l.posted[i]) {
      e["concept"] = l.posted[i]->first;
      e["amount"] = real_json(l.posted[i]->second);
    }
    e["figures"] = figures_json(l, c);
    concepts[std::string(concept_key(c))] = e;
  }
  j["concepts"] = concepts;
  j["halts"] = l.call.halts;
  j["trace"] = trace_json(t);
  return j;
}

// Writes the inputs first, then for each concept a head line with the outcome and, indented, the
// figures that its reason leaves meaningful.
std::string as_text(const ExplainOptions& o, const Loan& l) {
  const host::ConstRecordView msp(l.call.msp), cmp(l.call.cmp), tnm(l.call.tnm);
  const tarvo_trace& t = l.call.trace;
  std::string s;
  auto line = [&s](const std::string& x) { s += x + "\n"; };
  line("loan " + l.call.loan + " of employee " + l.call.employee + ", period " + o.period);
  line("  first interest date  " + date_words(msp.get(host::msp::F_Ini_Int)));
  line("  last interest date   " + date_words(msp.get(host::msp::F_Ult_Int)));
  line("  amount               " + format_money(msp.get(host::msp::Monto)));
  line("  amortized            " + format_money(msp.get(host::msp::Amortizado)));
  line("  interest             " + mode_words(msp.get(host::msp::Tp_Int)) + ", " +
       num(msp.get(host::msp::Tasa_Int)) + " % a year");
  line("  interest period      " + std::to_string(msp.get(host::msp::Per_I)) + " days");
  line(std::string("  year base            ") + (actual_year(msp.get(host::msp::Base_Int))
                                                     ? "actual days of the year (365 or 366)"
                                                     : "360 days, months of 30"));
  line("  additional rate      " + num(msp.get(host::msp::Tasa_Adic)));
  line("  balance answered     " + format_money(l.call.balance));
  if (setting_read(l)) {
    line(std::string("  setting MSP:TpCalcInt = \"") + t.tp_calc_int + "\"" +
         (is_default(l, "MSP:TpCalcInt") ? " (the default: not set in the book)"
                                         : " (set in the book)"));
  }
  for (int i = 0; i < 3; ++i) {
    const Concept c = kConcepts[i];
    const std::int32_t r = reason_of(t, c);
    std::string head = std::string(concept_words(c)) + ": ";
    if (l.posted[i]) {
      // The amount appears twice: as money for reading, then through num with every digit the
      // stored double needs.
      head += "charged " + format_money(l.posted[i]->second) + " as concept " + l.posted[i]->first +
              " (exactly " + num(l.posted[i]->second) + ")";
    } else {
      head += "nothing, " + std::string(reason_words(r));
    }
    line(head);
    // With either reason the figures below would explain nothing, so the head line stands alone
    // for all three concepts.
    if (r == TARVO_REASON_NOT_REACHED || r == TARVO_REASON_BALANCE_NOT_POSITIVE) continue;
    switch (c) {
      case Concept::installment:
        if (r == TARVO_REASON_CONCEPT_BLANK) break;
        line("  schedule walk: " + std::to_string(t.entradas) +
             " entries read, principal reached " + format_money(t.cap_acum) + " against " +
             format_money(msp.get(host::msp::Amortizado)) + " amortized");
        // With no entry read there is no chosen entry, and cuota_entrada and saldo_cuota have
        // nothing to tell.
        if (t.entradas > 0) {
          // An entry installment of 500 against a balance of 320 is told as capped; when the two
          // are equal nothing was cut, and the note is left out.
          line("  the chosen entry's installment " + format_money(t.cuota_entrada) +
               ", the balance " + format_money(t.saldo_cuota) +
               (t.saldo_cuota < t.cuota_entrada ? ": capped to the balance" : ""));
        }
        break;
      case Concept::interest:
        // These reasons end the interest before any amount matters: the method is told and, when
        // not due, the sum of dates and days that fell after the period. Balance, factor and
        // rounding are skipped.
        if (r == TARVO_REASON_NOT_DUE || r == TARVO_REASON_NO_LAST_DATE) {
          line("  method: " + method_words(t.metodo_int));
          if (r == TARVO_REASON_NOT_DUE) {
            line("  last interest date " + date_words(msp.get(host::msp::F_Ult_Int)) + " plus " +
                 std::to_string(msp.get(host::msp::Per_I)) + " days of interest period, plus " +
                 std::to_string(t.dias_exc) + " extra days, is after the period's last day");
          }
          break;
        }
        if (t.metodo_int == 0) break;
        line("  method: " + method_words(t.metodo_int));
        line("  balance fetched " + format_money(fetched_balance(l)) + ", reduction " +
             format_money(cmp.get(host::cmp::Desc_Saldo)) + ", interest base " +
             format_money(t.saldo_int));
        // Method 2 counts between two dates, so both are shown with the day count used; otherwise
        // the number of days is all there is to show.
        if (t.metodo_int == 2) {
          line("  days from " + date_words(msp.get(host::msp::F_Ult_Int)) + " to " +
               day_words(t.fin_int) + ": " + num(t.dias_int) + " days (" +
               (actual_year(msp.get(host::msp::Base_Int)) ? "actual" : "30/360") + ")");
        } else {
          line("  period days: " + num(t.dias_int) + " days");
        }
        line("  " + num(msp.get(host::msp::Tasa_Int)) + " % a year over a " + num(t.base_anio) +
             "-day year: factor " + num(t.factor));
        // Uses num, not format_money, so that the product can be redone by hand from the operands
        // as they were. The result is the trace's interes_bruto, before any mode V reduction, so
        // it can differ from the amount charged.
        line("  Round(" + num(t.saldo_int) + " x " + num(t.factor) + ") = " + num(t.interes_bruto) +
             ", to a whole unit at 15 digits, halves away from zero");
        if (t.rebaja_v != 0) line("  mode V takes off " + num(t.rebaja_v));
        break;
      case Concept::additional_charge:
        if (r == TARVO_REASON_NO_RATE || r == TARVO_REASON_CONCEPT_BLANK) break;
        // Only the formula is written, with its operands; the amount is on the head line. At a
        // rate of 2, an amount of 10000, 30 days, and a factor and divisor of 1, it reads (0.02 x
        // 10000 x 30) / 1000 = 6.
        line("  (" + num(msp.get(host::msp::Tasa_Adic)) + " / 100 x " +
             num(msp.get(host::msp::Monto)) + " x " + std::to_string(t.dias) + " days x " +
             num(tnm.get(host::tnm::Factor)) + ") / (" + num(tnm.get(host::tnm::Divisor)) +
             " x 1000); applies above " + format_money(cmp.get(host::cmp::Monto_Min)));
        break;
    }
  }
  if (l.call.halts > 0) {
    line(std::to_string(l.call.halts) + (l.call.halts == 1 ? " halt" : " halts") +
         " answered \"go on\"");
  }
  return s;
}

// Each step returns its own failure before anything is written, so a refused request leaves the
// output empty.
Result<void> run(const ExplainOptions& o, Output& out) {
  Result<Db> book = open_book(o.book, false);
  if (!book) return book.failure();
  Db& db = *book;
  const Result<Period> period = load_period(db, o.book, o.period);
  if (!period) return period.failure();
  std::optional<StoredCall> call = stored_call(db, o.period, o.loan);
  if (!call) {
    // No stored call has two causes that need different answers: a loan the book does not hold, or
    // one it holds that the period's stored run did not include. EXISTS gives one row either way,
    // so the result of step needs no test.
    Stmt known(db.get(), "SELECT EXISTS (SELECT 1 FROM loans WHERE loan = ?1)");
    known.bind(1, std::string_view(o.loan));
    known.step();
    if (known.integer(0) == 0) return bad_input(o.book + ": unknown loan " + quote_text(o.loan));
    return bad_input(o.book + ": loan " + quote_text(o.loan) + " is not in the stored run of " +
                     "period " + quote_text(o.period) + " (`tarvo run` it first)");
  }
  Loan l{std::move(*call), {}, {}};
  // The rows are matched to concepts by position, not by code, so the order by seq is what makes
  // the pairing right.
  Stmt rows(db.get(),
            "SELECT concept, amount FROM results WHERE period = ?1 AND loan = ?2 ORDER BY seq");
  rows.bind(1, std::string_view(o.period)).bind(2, std::string_view(o.loan));
  while (rows.step()) l.rows.emplace_back(std::string(rows.text(0)), rows.real(1));
  // The plug-in posts the charged concepts in this order, one row each.
  std::size_t next = 0;
  // next moves only for a charged concept. When the first and third are charged and the second is
  // not, rows 0 and 1 go to posted[0] and posted[2], and posted[1] stays null.
  for (int i = 0; i < 3; ++i) {
    // The bound on next keeps the index inside rows when results holds fewer rows than the trace
    // has charged concepts.
    if (reason_of(l.call.trace, kConcepts[i]) == TARVO_REASON_CHARGED && next < l.rows.size()) {
      l.posted[i] = &l.rows[next++];
    }
  }
  out.write(o.json ? dump_json(as_json(o, l), 2) + "\n" : as_text(o, l));
  // A write that did not get through is reported as a failure here, so a cut-off explanation does
  // not pass for a complete one.
  if (!out.flush()) {
    return failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace

// Being noexcept, this would end the process on an exception that got past guard_book, so all the
// work is done inside the guarded call.
Result<void> explain(const ExplainOptions& o, Output& out) noexcept {
  return guard_book(o.book, [&] { return run(o, out); });
}

}  // namespace tarvo::app

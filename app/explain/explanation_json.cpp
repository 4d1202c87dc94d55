// A loan's explanation as JSON (app/explain/explained_loan.h): the raw figures for a machine.
#include "app/explain/explained_loan.h"

#include "app/book/book.h"
#include "app/replay/trace_json.h"
#include "app/show/reason.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/tnm.h"

namespace tarvo::app::explained {

namespace {

// Fills one concept's figures from the call's trace and from views over the records kept with it.
// as_json calls this whether or not the concept was charged, so a reader must go by the reason
// before relying on a figure. The key balance differs by concept: the balance answered to the call
// for the installment, the reduced interest base for the interest, and the trace's own saldo for
// the additional charge.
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
      // Null, not 0, when no running total is held for the entry before the chosen one.
      j["principal_before"] = l.total_before ? real_json(*l.total_before) : Json(nullptr);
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
      // Taken from the date the call left in the loan record, because the call may set it; the
      // loaded date stands in the inputs.
      j["from"] = format_iso_date(l.f_ult_int_after);
      j["to"] = t.fin_int >= 1 ? day_iso(t.fin_int) : "";
      // Only method 2 tests a due date, so another method gives an empty string here.
      j["due_from"] = t.metodo_int == 2 ? days_after(l.f_ult_int_after, l.per_i_after) : "";
      // 30/360 needs both method 2 and a year base other than the actual year; method 2 on the
      // actual year, or another method, gives actual.
      j["day_count"] =
          t.metodo_int == 2 && !actual_year(msp.get(host::msp::Base_Int)) ? "30/360" : "actual";
      j["year_base"] = real_json(t.base_anio);
      j["rate"] = real_json(msp.get(host::msp::Tasa_Int));
      j["factor"] = real_json(t.factor);
      j["rounded"] = real_json(t.interes_bruto);
      j["installment_v"] = real_json(t.cuota);
      // To be taken off rounded: with rounded 120 and reduction_v 20, 100 of interest is left.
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
      // Rate / 100 x loan amount x days x factor, over divisor x 1000, unrounded: a rate of 3 on
      // 10000 for 30 days with factor and divisor 1 gives 9000 / 1000 = 9.
      j["charge"] = real_json(t.cargo);
      break;
  }
  return j;
}

}  // namespace

Json as_json(const ExplainOptions& o, const Loan& l, const KeyWords& words) {
  const auto word = [](std::string_view w) {
    return w.empty() ? Json(nullptr) : Json(std::string(w));
  };
  const host::ConstRecordView msp(l.call.msp), cmp(l.call.cmp);
  const tarvo_trace& t = l.call.trace;
  Json j;
  j["period"] = o.period;
  j["loan"] = l.call.loan;
  j["employee"] = l.call.employee;
  // Left out when words.names() is false, and null when the name comes back empty, so the two
  // cases can be told apart.
  if (words.names()) j["employee_name"] = word(words.name(l.call.employee));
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
    // An empty optional means the trace gives no value for a setting the call read; it goes out as
    // null, not as an empty string.
    const std::optional<std::string> v = setting_value(t, name);
    settings.push_back({{"name", name},
                        {"value", v ? Json(*v) : Json(nullptr)},
                        {"default", is_default(l, name)}});
  }
  j["settings"] = settings;
  Json concepts = Json::object();
  // One index serves kConcepts and l.posted, so the two must keep the same order.
  for (int i = 0; i < 3; ++i) {
    const Concept c = kConcepts[i];
    Json e;
    e["reason"] = std::string(reason_key(reason_of(t, c)));
    e["reason_words"] = std::string(reason_words(reason_of(t, c)));
    // concept and amount appear only for a posted concept.
    if (l.posted[i]) {
      e["concept"] = l.posted[i]->first;
      if (words.descriptions()) {
        e["concept_description"] = word(words.description(l.posted[i]->first));
      }
      e["amount"] = real_json(l.posted[i]->second);
    }
    e["figures"] = figures_json(l, c);
    concepts[std::string(concept_key(c))] = e;
  }
  j["concepts"] = concepts;
  j["halts"] = l.call.halts;
  j["halt_messages"] = l.halts;
  // The line in plain words under each message.
  j["halt_words"] = l.halts.empty() ? "" : halt_words_of(l);
  j["trace"] = trace_json(t);
  return j;
}

}  // namespace tarvo::app::explained

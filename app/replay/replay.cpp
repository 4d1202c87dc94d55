#include "app/replay/replay.h"

#include <cstring>

#include "app/book/book.h"
#include "app/replay/trace_json.h"
#include "calc/day_number.h"
#include "host/record_view.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

namespace tarvo::app {

namespace {

using host::StoredDate;

// The three results are the forms parse_date accepts: null, a text, or the raw numbers when
// format_iso_date gives no text.
Json date_json(StoredDate d) {
  if (d.empty()) return nullptr;
  const std::string iso = format_iso_date(d);
  if (!iso.empty()) return iso;
  return Json::array({d.day, d.month, d.year});
}

// The trace's working record and locals as two JSON objects, each field under its own name,
// in the order of the trace's field lists.
void put_trace(Json& out, const tarvo_trace& t) {
  Json j = trace_json(t);
  out["work"] = std::move(j["work"]);
  out["locals"] = std::move(j["locals"]);
}

}  // namespace

Json replay_case(const ReplayCase& rc, tarvo_entry entry) {
  using host::standin::ConceptTable;
  using host::standin::SettingQuery;
  using host::standin::ThreadHost;

  ThreadHost& h = ThreadHost::current();
  h.reset();
  // A replay shows the call as the schedule file sees it (its opens and closes), so it takes
  // the way through the file's reads and the row buffer, not the short way.
  h.offer_cep_loan = h.offer_tab_n_rows = false;
  ConceptTable::instance().clear();
  std::memcpy(h.msp().mutable_bytes().data(), rc.msp.data(), rc.msp.size());
  std::memcpy(h.cmp().mutable_bytes().data(), rc.cmp.data(), rc.cmp.size());
  std::memcpy(h.cpr().mutable_bytes().data(), rc.cpr.data(), rc.cpr.size());
  std::memcpy(h.tnm().mutable_bytes().data(), rc.tnm.data(), rc.tnm.size());
  h.schedule().reserve(rc.schedule.size());
  for (const auto& e : rc.schedule) h.schedule().add(e.prestamo, e.capital, e.cuota);

  Json balance_calls = Json::array();
  Json settings_read = Json::array();
  std::optional<std::string> halt;
  std::optional<tarvo_trace> trace;
  std::size_t balance_n = 0;

  h.balance = [&](std::string_view loan, std::string_view concept_code) {
    // Noted before the answer is chosen, so queries are listed even when the case gives no
    // balances.
    balance_calls.push_back({{"loan", std::string(loan)}, {"concept", std::string(concept_code)}});
    if (rc.balance.empty()) return 0.0;
    // The index stops at the last element: balances 10 and 20 answer 10, 20, 20 and so on. The
    // empty list has returned above, so size() - 1 cannot wrap.
    const std::size_t i = std::min(balance_n++, rc.balance.size() - 1);
    return rc.balance[i];
  };
  h.setting = [&](const SettingQuery& q) -> std::optional<std::string> {
    settings_read.push_back({{"name", std::string(q.name)},
                             {"description", std::string(q.description)},
                             {"type", std::string(q.type_name)},
                             {"default", std::string(q.default_value)}});
    for (const auto& [name, value] : rc.settings) {
      if (name == q.name) return value;
    }
    return std::nullopt;
  };
  h.halt = [&](std::string_view message) {
    // Only the first message is kept.
    if (!halt) halt = std::string(message);
  };  // returning answers "go on"
  h.trace = [&](const tarvo_trace& t) { trace = t; };

  entry();

  const auto rows = ConceptTable::instance().take();
  // The callbacks refer to this function's locals, so they must go before it returns.
  h.balance = nullptr;
  h.setting = nullptr;
  h.halt = nullptr;
  h.trace = nullptr;

  Json out = Json::object();
  if (rc.name) out["name"] = *rc.name;
  Json jrows = Json::array();
  for (const auto& r : rows) {
    jrows.push_back({{"concept", r.concept_code()}, {"amount", real_json(r.amount())}});
  }
  out["rows"] = std::move(jrows);
  // Views the host's buffer, not rc.msp, to show what the entry left there.
  const host::ConstRecordView msp(h.msp().bytes());
  out["msp"] = {{"F_Ult_Int", date_json(msp.get(host::msp::F_Ult_Int))},
                {"Per_I", msp.get(host::msp::Per_I)}};
  out["halt"] = halt ? Json(*halt) : Json(nullptr);
  out["balance_calls"] = std::move(balance_calls);
  out["settings_read"] = std::move(settings_read);
  out["schedule"] = {{"opens", h.schedule().opens()}, {"closes", h.schedule().closes()}};
  if (trace) {
    put_trace(out, *trace);
  } else {
    // The plug-in returned without tracing: it refused the host table.
    out["work"] = nullptr;
    out["locals"] = nullptr;
  }
  // Only after the reads above, which still need the host's records and counters.
  h.reset();
  ConceptTable::instance().clear();
  return out;
}

std::string cases_output(const std::vector<Json>& results, bool array) {
  if (array) {
    Json a = Json::array();
    for (const Json& r : results) a.push_back(r);
    return dump_json(a, 2) + "\n";
  }
  // Without the array flag only the first result is written.
  return results.empty() ? std::string("null\n") : dump_json(results.front(), 2) + "\n";
}

}  // namespace tarvo::app

/*
 * Gathers what the book holds of a loan's call in a run without a trace, and renders it as text or
 * JSON. loans lists the keys, call collects one loan's rows, outcome and halts into an
 * UntracedCall, and text and json format that value without querying the book again. An empty
 * optional stands for what was not kept, as against kept and empty, and not_kept turns those gaps
 * into the closing list that both forms share. The database, run and period are held by reference
 * and must outlive the object.
 */
#include "app/explain/untraced_explanation.h"

#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/small_words.h"
#include "app/show/text_lines.h"

namespace tarvo::app {

namespace {

// A NULL column becomes an empty optional, so it is not mistaken for a stored empty string.
std::optional<std::string> text_or_none(const Stmt& q, int col) {
  if (q.is_null(col)) return std::nullopt;
  return std::string(q.text(col));
}

Json or_null(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json or_null(const std::optional<double>& v) {
  return v ? real_json(*v) : Json(nullptr);
}

// What the run kept of the call, named once for the text and the JSON: its key in the JSON,
// and the words of the text's last line.
struct Missing {
  std::string_view key, words;
};
constexpr Missing kReasons{"reasons",
                           "the reason of each concept and the figures it was worked from"};
constexpr Missing kRecords{"records", "the records as loaded"};
constexpr Missing kDefaults{"defaults", "the settings answered with their default"};
constexpr Missing kOutcome{"outcome",
                           "what the call left in the last interest date and interest period, "
                           "whether the interest was due and the settings it read"};
constexpr Missing kLoaded{"balance_and_amortized",
                          "the balance answered and the amortized as loaded"};
constexpr Missing kHalts{"halts", "the halts answered"};

// The first three items are listed for any call; the rest depend on the optionals. A call with
// halts read and an outcome that lacks a balance lists four: reasons, records, defaults and
// balance_and_amortized. Without an outcome the balance is missing too, since it is kept in the
// same row.
std::vector<Missing> not_kept(const UntracedCall& c) {
  std::vector<Missing> out = {kReasons, kRecords, kDefaults};
  if (!c.outcome) {
    out.push_back(kOutcome);
  }
  if (!c.outcome || !c.outcome->balance) out.push_back(kLoaded);
  if (!c.halts) out.push_back(kHalts);
  return out;
}

}  // namespace

UntracedRun::UntracedRun(Db& db, const CurrentRun& run, const Period& period)
    : db_(db), run_(run), period_(period) {}

// results can hold several rows for a loan, so GROUP BY brings them down to one key. That query
// can't name a loan that posted nothing; the one on loan_outcomes can.
std::vector<std::string> UntracedRun::loans() {
  Stmt q(db_.get(), run_.outcomes
                        ? "SELECT loan FROM loan_outcomes WHERE period = ?1 ORDER BY loan"
                        : "SELECT loan FROM results WHERE period = ?1 GROUP BY loan ORDER BY loan");
  q.bind(1, std::string_view(period_.id));
  std::vector<std::string> out;
  while (q.step()) out.emplace_back(q.text(0));
  return out;
}

std::optional<UntracedCall> UntracedRun::call(std::string_view loan) {
  UntracedCall c;
  c.loan = loan;
  Stmt rows(db_.get(),
            "SELECT employee, concept, amount FROM results WHERE period = ?1 AND loan = ?2 "
            "ORDER BY seq");
  rows.bind(1, std::string_view(period_.id)).bind(2, loan);
  while (rows.step()) {
    c.employee = rows.text(0);
    c.rows.emplace_back(std::string(rows.text(1)), rows.real(2));
  }
  Stmt o(db_.get(),
         "SELECT f_ult_int, per_i, interest_due, fin_int, settings_read, balance, amortizado "
         "FROM loan_outcomes WHERE period = ?1 AND loan = ?2");
  o.bind(1, std::string_view(period_.id)).bind(2, loan);
  if (o.step()) {
    UntracedCall::Outcome& out = c.outcome.emplace();
    out.f_ult_int = text_or_none(o, 0);
    out.per_i = o.integer(1);
    out.interest_due = o.integer(2) != 0;
    out.fin_int = text_or_none(o, 3);
    out.settings_read = lines_of(o.text(4));
    // A NULL leaves the optional empty, so not_kept can report it instead of a balance of zero
    // being shown that was not stored.
    if (!o.is_null(5)) out.balance = o.real(5);
    if (!o.is_null(6)) out.amortizado = o.real(6);
  } else if (run_.outcomes || c.rows.empty()) {
    return std::nullopt;  // a run that kept its loans' outcomes kept one for each it called
  }
  // The employee normally comes from the posted rows; a loan that posted nothing takes it from the
  // loans table, whose lookup is not tied to the run or the period.
  if (c.employee.empty()) {
    Stmt e(db_.get(), "SELECT employee FROM loans WHERE loan = ?1");
    e.bind(1, loan);
    if (e.step()) c.employee = e.text(0);
  }
  // With run id 0 the halts are not looked up, so the optional stays empty and counts as not kept.
  // Otherwise it is set before the loop, so a loan without halts gives an empty list, which means
  // none were recorded.
  if (run_.id != 0) {
    Stmt h(db_.get(), "SELECT message FROM run_halts WHERE run = ?1 AND loan = ?2 ORDER BY seq");
    h.bind(1, run_.id).bind(2, loan);
    c.halts.emplace();
    while (h.step()) c.halts->emplace_back(h.text(0));
  }
  return c;
}

std::string UntracedRun::text(const UntracedCall& c) const {
  std::string s;
  auto line = [&s](const std::string& x) { s += x + "\n"; };
  line("loan " + printable(c.loan) + " of employee " + printable(c.employee) + ", period " +
       printable(period_.id) + " (" + period_.first_day + " to " + period_.last_day + ")");
  line(run_.run_at.empty()
           ? "  as a run of an earlier release posted it"
           : "  as the run of " + run_.run_at + " posted it, a run of an earlier release");
  if (c.rows.empty()) line("  posted nothing");
  for (const auto& [code, amount] : c.rows) {
    line("  posted " + printable(code) + " " + format_money(amount) + " (exactly " +
         format_real(amount) + ")");
  }
  if (const std::optional<UntracedCall::Outcome>& o = c.outcome) {
    line("  last interest date   " + o->f_ult_int.value_or("none") + ", as the call left it");
    // count_of is given an unsigned size, where a negative period would wrap to a huge number; -5
    // is therefore written directly as -5 days.
    line("  interest period      " +
         (o->per_i >= 0 ? count_of(static_cast<std::size_t>(o->per_i), "day")
                        : std::to_string(o->per_i) + " days") +
         ", as the call left it");
    line("  interest             " + (o->interest_due
                                          ? "due, reckoned to " + o->fin_int.value_or("none")
                                          : std::string("not due")));
    if (o->balance) line("  balance answered     " + format_money(*o->balance));
    if (o->amortizado) line("  amortized            " + format_money(*o->amortizado));
    std::string read;
    for (const std::string& name : o->settings_read) read += (read.empty() ? "" : ", ") + name;
    line("  settings read        " + (read.empty() ? std::string("none") : printable(read)));
  }
  if (c.halts && !c.halts->empty()) {
    line(count_of(c.halts->size(), "halt") + " answered \"go on\":");
    for (const std::string& m : *c.halts) line("  " + printable(m));
  }
  line("  not kept by that release:");
  for (const Missing& m : not_kept(c)) line("    " + std::string(m.words));
  return s;
}

Json UntracedRun::json(const UntracedCall& c) const {
  Json j;
  j["period"] = period_.id;
  j["loan"] = c.loan;
  j["employee"] = c.employee;
  j["dry_run"] = false;
  j["run_at"] = run_.run_at.empty() ? Json(nullptr) : Json(run_.run_at);
  j["earlier_release"] = true;
  Json rows = Json::array();
  for (const auto& [code, amount] : c.rows)
    rows.push_back({{"concept", code}, {"amount", real_json(amount)}});
  j["rows"] = rows;
  if (const std::optional<UntracedCall::Outcome>& o = c.outcome) {
    j["written_back"] = {{"last_interest_date", or_null(o->f_ult_int)},
                         {"interest_period_days", o->per_i}};
    j["interest_due"] = o->interest_due;
    j["interest_to"] = or_null(o->fin_int);
    j["inputs"] = {{"balance", or_null(o->balance)}, {"amortized", or_null(o->amortizado)}};
    j["settings_read"] = o->settings_read;
  } else {
    // The outcome's keys are set to null rather than left out, so a reader finds the same keys for
    // a call with or without an outcome.
    for (const char* key :
         {"written_back", "interest_due", "interest_to", "inputs", "settings_read"})
      j[key] = nullptr;
  }
  // Null means the halts were not kept, an empty array that none were recorded.
  j["halt_messages"] = c.halts ? Json(*c.halts) : Json(nullptr);
  Json missing = Json::array();
  for (const Missing& m : not_kept(c)) missing.push_back(std::string(m.key));
  j["not_kept"] = missing;
  return j;
}

}  // namespace tarvo::app

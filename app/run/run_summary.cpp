/*
 * Counts the loans and rows of a run and groups the loans that got no row by their three reasons,
 * then gives the result as text or JSON. loan() feeds the groups, held in a map keyed by the
 * reasons, and text() and json() only read them. A summary made by untraced() has counts but no
 * groups, and its flags make both forms say what was not kept instead of showing a zero.
 */
#include "app/run/run_summary.h"

#include "app/show/printable.h"
#include "app/show/reason.h"
#include "app/show/small_words.h"

namespace tarvo::app {

// The order must match kConcepts: words_of() and json() use one index for both the reason and its
// concept.
RunSummary::Reasons reasons_of(const tarvo_trace& t) {
  return {t.motivo_cuota, t.motivo_int, t.motivo_adic};
}

void RunSummary::loan(std::string_view key, const Reasons& reasons, std::size_t rows) {
  ++loans_;
  rows_ += rows;
  if (rows != 0) return;
  ++without_;
  Without& w = without_rows_[reasons];
  // The count is raised before the test, so the first to the tenth loan of a group are named and
  // later ones only counted. With 12 loans, first holds 10 keys and named() ends in "and 2 more".
  if (++w.count <= kNamedWithout) w.first.emplace_back(key);
}

namespace {

// One reason when all three concepts share it (a balance that is not positive), else each
// concept's own, the concept named after it.
std::string words_of(const RunSummary::Reasons& r) {
  if (r[0] == r[1] && r[1] == r[2]) return std::string(reason_words(r[0]));
  std::string out;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (i) out += "; ";
    out += reason_words(r[i]);
    out += " (";
    out += concept_words(kConcepts[i]);
    out += ")";
  }
  return out;
}

// The loans of a group, the first few by key: "PR-0007, PR-0012 and 3 more".
std::string named(std::size_t count, const std::vector<std::string>& first) {
  std::string out;
  for (std::size_t i = 0; i < first.size(); ++i) out += (i ? ", " : "") + printable(first[i]);
  if (count > first.size()) out += " and " + std::to_string(count - first.size()) + " more";
  return out;
}

}  // namespace

RunSummary RunSummary::untraced(std::optional<std::size_t> loans, std::size_t rows,
                                std::optional<std::size_t> halts) {
  RunSummary s;
  // A count that was not kept is stored as 0, so only the flag tells it from a real zero.
  s.loans_kept_ = loans.has_value();
  s.loans_ = loans.value_or(0);
  s.rows_ = rows;
  s.traced_ = false;
  s.halts_kept_ = halts.has_value();
  s.halts_ = halts.value_or(0);
  return s;
}

std::string RunSummary::text() const {
  // This has to come before the tests below: an untraced summary has without_ at 0 and would
  // otherwise be reported as if its loans had all got rows.
  if (!traced_) {
    return "the reasons of the loans that got nothing were not kept by the earlier release "
           "that ran it\n" +
           (!halts_kept_ ? std::string("its halts were not kept either\n")
            : halts_     ? count_of(halts_, "halt") + " answered \"go on\"\n"
                         : std::string("no halt messages\n"));
  }
  std::string out = without_      ? count_of(without_, "loan") + " got nothing:\n"
                    : loans_ == 0 ? "no loan was called\n"
                    : loans_ == 1 ? "the loan got at least one row\n"
                                  : "every loan got at least one row\n";
  // The map orders the groups by their reason numbers, the first concept's first, so neither a
  // group's size nor the order of the loans changes the order of the lines.
  for (const auto& [reasons, w] : without_rows_) {
    out += "  " + count_of(w.count, "loan") + ": " + words_of(reasons) + ": " +
           named(w.count, w.first) + "\n";
  }
  out += halts_ ? count_of(halts_, "halt") + " answered \"go on\"\n" : "no halt messages\n";
  return out;
}

Json RunSummary::json() const {
  Json groups = Json::array();
  for (const auto& [reasons, w] : without_rows_) {
    Json why = Json::object();
    for (std::size_t i = 0; i < reasons.size(); ++i) {
      why[std::string(concept_key(kConcepts[i]))] = std::string(reason_key(reasons[i]));
    }
    // "loans" holds at most kNamedWithout keys; the size of the group is "count", not the length
    // of that list.
    groups.push_back({{"count", w.count}, {"loans", w.first}, {"reasons", why}});
  }
  // What the run did not keep is null.
  Json j = {{"dry_run", dry_run_},
            {"loans", loans_kept_ ? Json(loans_) : Json(nullptr)},
            {"rows", rows_},
            {"loans_without_rows", traced_ ? Json(without_) : Json(nullptr)},
            {"without_rows", traced_ ? groups : Json(nullptr)},
            {"halts", halts_kept_ ? Json(halts_) : Json(nullptr)}};
  if (repeats_ > 0) {
    j["repeats"] = {{"count", repeats_}, {"loans", repeating_}, {"closed_period", repeats_period_}};
  }
  if (!warnings_.empty()) j["warnings"] = amount_warnings_json(warnings_);
  if (setting_findings_ > 0) j["setting_findings"] = setting_findings_;
  if (skipped_.count > 0) j["skipped"] = skipped_.json();
  if (retired_ > 0) j["retired"] = retired_;
  return j;
}

}  // namespace tarvo::app

#include "app/run/run_summary.h"

#include "app/reason.h"
#include "app/small_words.h"

namespace tarvo::app {

RunSummary::Reasons reasons_of(const tarvo_trace& t) {
  return {t.motivo_cuota, t.motivo_int, t.motivo_adic};
}

void RunSummary::loan(const Reasons& reasons, std::size_t rows) {
  ++loans_;
  rows_ += rows;
  if (rows != 0) return;
  ++without_;
  ++without_rows_[reasons];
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

}  // namespace

std::string RunSummary::text() const {
  std::string out = without_      ? count_of(without_, "loan") + " got nothing:\n"
                    : loans_ == 0 ? "no loan was called\n"
                    : loans_ == 1 ? "the loan got at least one row\n"
                                  : "every loan got at least one row\n";
  for (const auto& [reasons, n] : without_rows_) {
    out += "  " + count_of(n, "loan") + ": " + words_of(reasons) + "\n";
  }
  out += halts_ ? count_of(halts_, "halt") + " answered \"go on\"\n" : "no halt messages\n";
  return out;
}

Json RunSummary::json() const {
  Json groups = Json::array();
  for (const auto& [reasons, n] : without_rows_) {
    Json why = Json::object();
    for (std::size_t i = 0; i < reasons.size(); ++i) {
      why[std::string(concept_key(kConcepts[i]))] = std::string(reason_key(reasons[i]));
    }
    groups.push_back({{"count", n}, {"reasons", why}});
  }
  Json j = {{"loans", loans_},
            {"rows", rows_},
            {"loans_without_rows", without_},
            {"without_rows", groups},
            {"halts", halts_}};
  if (repeats_ > 0) {
    j["repeats"] = {{"count", repeats_}, {"loans", repeating_}, {"closed_period", repeats_period_}};
  }
  return j;
}

}  // namespace tarvo::app

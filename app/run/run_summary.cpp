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
// concept with its own.
std::string words_of(const RunSummary::Reasons& r) {
  if (r[0] == r[1] && r[1] == r[2]) return std::string(reason_words(r[0]));
  std::string out;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (i) out += "; ";
    out += concept_words(kConcepts[i]);
    out += ": ";
    out += reason_words(r[i]);
  }
  return out;
}

}  // namespace

std::string RunSummary::text() const {
  std::string out = count_of(without_, "loan") + " got nothing";
  out += without_ ? ":\n" : "\n";
  for (const auto& [reasons, n] : without_rows_) {
    out += "  " + std::to_string(n) + " " + words_of(reasons) + "\n";
  }
  out += count_of(halts_, "halt") + " answered \"go on\"\n";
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

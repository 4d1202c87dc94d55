#include "app/book/setting_rules.h"

#include <algorithm>
#include <iterator>

#include "app/book/tarvo_settings.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// A setting's value as the rules read it: its first 4 bytes (up to a NUL, as a C host's text
// ends there), the blanks at their end dropped, in upper case.
struct ReadValue {
  char c[4];
  std::size_t n;
};
ReadValue read_as_rules_do(std::string_view v) {
  ReadValue r{{}, 0};
  for (std::size_t i = 0; i < v.size() && i < 4 && v[i] != '\0'; ++i) {
    const char ch = v[i];
    r.c[r.n++] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  while (r.n > 0 && r.c[r.n - 1] == ' ') --r.n;
  return r;
}

struct SettingRule {
  std::string_view name;
  std::string_view known;  // the values the rules know, as they read them: one letter each
  const char* problem;
  const char* effect;
};
constexpr SettingRule kSettingRules[] = {
    {"MSP:TpCalcInt", "ND",
     "is neither N (the period method) nor D (the elapsed-day method), as the rules read it "
     "(its first 4 characters, blanks at the end dropped, in upper case)",
     "the interest of the loans that read it is computed by the elapsed-day method: only N "
     "selects the period method"},
    {"MSPDEBUGINT", "SN0",
     "is not S (show the diagnostic) or 0, as the rules read it (its first 4 characters, "
     "blanks at the end dropped, in upper case)",
     "none on the amounts: the diagnostic of interest not yet due stays off, only S "
     "switches it on"},
};

// tarvo's own settings (tarvo_settings.h) are read by tarvo, not by the rules.
bool tarvo_own(std::string_view name) {
  return name.starts_with("tarvo.");
}

}  // namespace

void setting_findings(Db& db, std::vector<Finding>& out) {
  // By trap: the values of each setting the rules read, in the order of the rules, then those
  // of tarvo's own settings, then the names no rule reads; each by key.
  std::vector<std::pair<std::size_t, Finding>> values;
  std::vector<Finding> names;
  Stmt s(db.get(), "SELECT scope, name, value FROM settings ORDER BY scope, name");
  while (s.step()) {
    std::optional<Finding> f = setting_finding(s.text(0), s.text(1), s.text(2));
    if (!f) continue;
    if (f->kind == "setting-name-unknown") {
      names.push_back(std::move(*f));
      continue;
    }
    std::size_t rule = 0;
    while (rule < std::size(kSettingRules) && kSettingRules[rule].name != s.text(1)) ++rule;
    values.emplace_back(rule, std::move(*f));
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [rule, f] : values) out.push_back(std::move(f));
  for (Finding& f : names) out.push_back(std::move(f));
}

std::optional<Finding> setting_finding(std::string_view scope, std::string_view name,
                                       std::string_view value) {
  const auto key = [&] {
    return (scope.empty() ? std::string("(book)") : std::string(scope)) + ", " + std::string(name);
  };
  for (const SettingRule& r : kSettingRules) {
    if (r.name != name) continue;
    const ReadValue read = read_as_rules_do(value);
    if (read.n == 1 && r.known.find(read.c[0]) != std::string_view::npos) return std::nullopt;
    return Finding{"setting-value-unknown", "settings", key(),
                   "the value " + quote_value(value) + " " + r.problem, r.effect};
  }
  if (tarvo_own(name)) return tarvo_setting_finding(scope, name, value);
  std::string read;
  for (const SettingRule& r : kSettingRules) {
    read += std::string(read.empty() ? "" : " and ") + "\"" + std::string(r.name) + "\"";
  }
  return Finding{
      "setting-name-unknown", "settings", key(),
      "no rule reads a setting of this name (the rules read " + read + ", compared case and all)",
      "none: the value is never read, the rules take their default instead"};
}

bool read_as_period_method(std::string_view value) {
  const ReadValue read = read_as_rules_do(value);
  return read.n == 1 && read.c[0] == 'N';
}

std::vector<std::string> setting_names_read() {
  std::vector<std::string> out;
  for (const SettingRule& r : kSettingRules) out.emplace_back(r.name);
  return out;
}

}  // namespace tarvo::app

#include "app/book/book_check.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <span>
#include <string_view>

#include "app/book/findings.h"
#include "app/book/setting_rules.h"

namespace tarvo::app {

namespace {

// Each group of findings with the tables it reads: a group that reads none of the tables an
// import writes finds after it what it found before, so the import's look at what its rows
// brought in leaves it out.
struct Group {
  void (*find)(Db&, std::vector<Finding>&);
  std::initializer_list<std::string_view> reads;
  bool CheckOptions::*only_when = nullptr;  // an option that leaves the group out
};

const Group kGroups[] = {
    {findings::loan_findings, {"loans", "concept_configs", "schedule", "balances"}},
    {findings::schedule_totals, {"loans", "schedule"}},
    {findings::shared_schedule_keys, {"loans", "schedule"}},
    {findings::concept_codes, {"concept_configs"}},
    {setting_findings, {"settings"}},
    {findings::periods, {"payroll_types", "loans", "periods"}},
    {dates_before_close,
     {"closes", "close_loans", "loans", "interest_resets"},
     &CheckOptions::closes},
    {findings::file_checks, {}, &CheckOptions::file},  // every table
};

bool reads_any(const Group& g, std::span<const std::string_view> tables) {
  if (tables.empty() || g.reads.size() == 0) return true;
  for (std::string_view t : tables) {
    if (std::find(g.reads.begin(), g.reads.end(), t) != g.reads.end()) return true;
  }
  return false;
}

}  // namespace

std::vector<Finding> check_book(Db& db, const CheckOptions& options) {
  std::vector<Finding> out;
  for (const Group& g : kGroups) {
    if (g.only_when && !(options.*g.only_when)) continue;
    if (reads_any(g, options.reading)) g.find(db, out);
  }
  return out;
}

std::vector<Finding> new_findings(const std::vector<Finding>& before,
                                  const std::vector<Finding>& after) {
  const std::set<Finding> had(before.begin(), before.end());
  std::vector<Finding> out;
  for (const Finding& f : after) {
    if (!had.contains(f)) out.push_back(f);
  }
  return out;
}

}  // namespace tarvo::app

#include "app/run/closed_inputs.h"

#include <set>
#include <utility>

#include "app/run/stored_value.h"

namespace tarvo::app {

ClosedInputs closed_inputs(Db& db) {
  ClosedInputs out;
  Stmt q(db.get(),
         "SELECT p.id, p.payroll_type FROM closes c JOIN periods p ON p.id = c.period "
         "WHERE c.reopened_at IS NULL ORDER BY p.payroll_type, p.last_day DESC, p.id DESC");
  std::set<std::string> types;
  while (q.step()) {
    if (!types.emplace(q.text(1)).second) continue;  // an earlier close of the same type
    const std::string period(q.text(0));
    try {
      out.emplace(period, loans_changed_since_run(db, "the book", period));
    } catch (const BadValue&) {
      // A stored value no run can load: the run and check say so, not this.
    }
  }
  return out;
}

std::vector<Touched> touched(const ClosedInputs& before, const ClosedInputs& after) {
  std::vector<Touched> out;
  for (const auto& [period, now] : after) {
    // Each loan's fingerprint, where it differs from the run's; a loan not listed has the run's.
    std::map<std::string, std::pair<const std::string*, const std::string*>> loans;
    if (const auto was = before.find(period); was != before.end()) {
      for (const ChangedLoan& c : was->second) loans[c.loan].first = &c.now;
    }
    for (const ChangedLoan& c : now) loans[c.loan].second = &c.now;
    std::size_t n = 0;
    for (const auto& [loan, digests] : loans) {
      const auto& [then, later] = digests;
      if (!then || !later || *then != *later) ++n;
    }
    if (n > 0) out.push_back({period, n});
  }
  return out;
}

}  // namespace tarvo::app

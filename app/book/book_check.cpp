#include "app/book/book_check.h"

#include <set>

#include "app/book/findings.h"
#include "app/book/setting_rules.h"

namespace tarvo::app {

std::vector<Finding> check_book(Db& db, const CheckOptions& options) {
  std::vector<Finding> out;
  findings::loan_findings(db, out);
  findings::schedule_totals(db, out);
  findings::shared_schedule_keys(db, out);
  findings::concept_codes(db, out);
  setting_findings(db, out);
  findings::periods(db, out);
  if (options.closes) dates_before_close(db, out);
  if (options.file) findings::file_checks(db, out);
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

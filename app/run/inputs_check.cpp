#include "app/run/inputs_check.h"

#include <algorithm>
#include <map>

#include "app/run/loan_cursor.h"
#include "app/run/period.h"
#include "standin/thread_host.h"

namespace tarvo::app {

std::vector<std::string> loans_changed_since_run(Db& db, const std::string& book_path,
                                                 const std::string& period) {
  const Result<Period> p = load_period(db, book_path, period);
  if (!p) return {};
  struct Stored {
    std::string inputs, settings_read;
    bool seen = false;
  };
  std::map<std::string, Stored, std::less<>> stored;
  {
    Stmt q(db.get(), "SELECT loan, inputs, settings_read FROM loan_outcomes WHERE period = ?1");
    q.bind(1, std::string_view(period));
    while (q.step()) {
      stored.emplace(std::string(q.text(0)),
                     Stored{std::string(q.text(1)), std::string(q.text(2))});
    }
  }
  // The answer LEERVSV gives the loan's employee: the employee's row, then the book's.
  Stmt setting_q(db.get(),
                 "SELECT value FROM settings WHERE name = ?2 AND scope IN (?1, '') "
                 "ORDER BY scope = '' LIMIT 1");
  host::standin::ThreadHost& h = host::standin::ThreadHost::current();
  LoanCursor loans(db, p->payroll_type);
  loans.fingerprint_inputs(p->inputs);
  std::vector<std::string> changed;
  while (loans.next(h)) {
    const LoadedLoan& loan = loans.loan();
    const auto it = stored.find(loan.key);
    if (it == stored.end()) {
      changed.emplace_back(loan.key);
      continue;
    }
    it->second.seen = true;
    std::string_view names = it->second.settings_read;
    while (!names.empty()) {
      const std::size_t nl = names.find('\n');
      const std::string_view name = names.substr(0, nl);
      names = nl == std::string_view::npos ? std::string_view{} : names.substr(nl + 1);
      setting_q.reset();
      setting_q.bind(1, loan.employee).bind(2, name);
      // A setting the book lost answers what the run never hashed.
      loans.inputs().setting(name, setting_q.step() ? setting_q.text(0) : "\x01");
      setting_q.reset();
    }
    if (loans.inputs_digest(loan.f_ult_int, loan.per_i) != it->second.inputs) {
      changed.emplace_back(loan.key);
    }
  }
  h.schedule().clear_entries();
  for (const auto& [loan, st] : stored) {
    if (!st.seen) changed.push_back(loan);
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

}  // namespace tarvo::app

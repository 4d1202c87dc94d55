#include "app/run/inputs_check.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

#include "app/book/loan_inputs.h"
#include "app/run/loan_cursor.h"
#include "app/run/period.h"
#include "app/show/money.h"
#include "app/show/output.h"
#include "standin/thread_host.h"

namespace tarvo::app {

namespace {

struct Stored {
  std::string inputs, settings_read;
  std::optional<std::string> parts;  // none from a run of an earlier release
  std::optional<double> balance;
  bool seen = false;
};

// The setting names the call read, one a line, as "MSP:TpCalcInt, MSPDEBUGINT".
std::string names_read(std::string_view lines) {
  std::string out;
  while (!lines.empty()) {
    const std::size_t nl = lines.find('\n');
    out += (out.empty() ? "" : ", ") + std::string(lines.substr(0, nl));
    lines = nl == std::string_view::npos ? std::string_view{} : lines.substr(nl + 1);
  }
  return out;
}

// What differs between the parts the run stored and those of the book now.
std::string what_differs(const Stored& was, const std::string& parts_now, double balance_now) {
  if (!was.parts) return "its inputs (its run, by an earlier release, kept no parts to tell which)";
  std::string out;
  for (std::size_t i = 0; i < std::size(kInputParts); ++i) {
    // Each part is 16 hex digits and a blank.
    if (was.parts->compare(i * 17, 16, parts_now, i * 17, 16) == 0) continue;
    std::string part(kInputParts[i]);
    if (i == 1 && was.balance) {
      part +=
          " (" + format_money(*was.balance) + " at the run, " + format_money(balance_now) + " now)";
    }
    if (i == 3 && !was.settings_read.empty()) part += " (" + names_read(was.settings_read) + ")";
    out += (out.empty() ? "" : ", ") + part;
  }
  return out.empty() ? "the period's row or its payroll type's" : out;
}

std::map<std::string, Stored, std::less<>> stored_outcomes(Db& db, const std::string& period) {
  std::map<std::string, Stored, std::less<>> stored;
  Stmt q(db.get(),
         "SELECT loan, inputs, settings_read, parts, balance FROM loan_outcomes WHERE period = ?1");
  q.bind(1, std::string_view(period));
  while (q.step()) {
    Stored s{std::string(q.text(1)), std::string(q.text(2)), std::nullopt, std::nullopt};
    if (!q.is_null(3)) s.parts = std::string(q.text(3));
    if (!q.is_null(4)) s.balance = q.real(4);
    stored.emplace(std::string(q.text(0)), std::move(s));
  }
  return stored;
}

}  // namespace

std::vector<ChangedLoan> loans_changed_since_run(Db& db, const std::string& book_path,
                                                 const std::string& period) {
  const Result<Period> p = load_period(db, book_path, period);
  if (!p) return {};
  std::map<std::string, Stored, std::less<>> stored = stored_outcomes(db, period);
  // The answer LEERVSV gives the loan's employee: the employee's row, then the book's.
  Stmt setting_q(db.get(),
                 "SELECT value FROM settings WHERE name = ?2 AND scope IN (?1, '') "
                 "ORDER BY scope = '' LIMIT 1");
  host::standin::ThreadHost& h = host::standin::ThreadHost::current();
  LoanCursor loans(db, p->payroll_type);
  loans.fingerprint_inputs(p->inputs);
  std::vector<ChangedLoan> changed;
  const std::string type = quote_text(p->payroll_type);
  while (loans.next(h)) {
    const LoadedLoan& loan = loans.loan();
    const auto it = stored.find(loan.key);
    if (it == stored.end()) {
      changed.push_back({std::string(loan.key),
                         "the payroll type (it is of " + type + " since the run)",
                         loans.inputs_digest(loan.f_ult_int, loan.per_i)});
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
    std::string now = loans.inputs_digest(loan.f_ult_int, loan.per_i);
    if (now != it->second.inputs) {
      changed.push_back({std::string(loan.key),
                         what_differs(it->second, loans.inputs_parts(), loan.balance),
                         std::move(now)});
    }
  }
  h.schedule().clear_entries();
  // A loan the run called that the cursor no longer loads: of another payroll type now, or
  // walked past for a configuration that names none.
  Stmt now_q(db.get(), "SELECT payroll_type FROM loans WHERE loan = ?1");
  for (const auto& [loan, st] : stored) {
    if (st.seen) continue;
    now_q.reset();
    now_q.bind(1, std::string_view(loan));
    if (now_q.step() && now_q.text(0) == p->payroll_type) {
      changed.push_back({loan, "the loan's row (its config names no configuration)", ""});
    } else {
      changed.push_back({loan, "the payroll type (it is no longer of " + type + ")", ""});
    }
  }
  std::sort(changed.begin(), changed.end(),
            [](const ChangedLoan& a, const ChangedLoan& b) { return a.loan < b.loan; });
  return changed;
}

std::string what_changed_words(const std::vector<ChangedLoan>& changed, std::size_t named) {
  std::string s;
  for (std::size_t i = 0; i < changed.size() && i < named; ++i) {
    s += (i ? "; " : "") + quote_text(changed[i].loan) + " " + changed[i].what;
  }
  if (changed.size() > named) s += "; and " + std::to_string(changed.size() - named) + " more";
  return s;
}

}  // namespace tarvo::app

#include "app/run/inputs_check.h"

#include <functional>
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

// The outcomes the run stored, loan by loan in key order: read as the loans are walked, in
// the same order, so that nothing of the period is held at once.
class StoredOutcomes {
 public:
  StoredOutcomes(Db& db, const std::string& period)
      : q_(db.get(),
           "SELECT loan, inputs, settings_read, parts, balance FROM loan_outcomes "
           "WHERE period = ?1 ORDER BY loan") {
    q_.bind(1, std::string_view(period));
    at_ = q_.step();
  }
  bool at_end() const { return !at_; }
  std::string_view loan() const { return q_.text(0); }
  Stored stored() const {
    Stored s{std::string(q_.text(1)), std::string(q_.text(2)), std::nullopt, std::nullopt};
    if (!q_.is_null(3)) s.parts = std::string(q_.text(3));
    if (!q_.is_null(4)) s.balance = q_.real(4);
    return s;
  }
  void next() { at_ = q_.step(); }

 private:
  Stmt q_;
  bool at_ = false;
};

// The answers LEERVSV gives the loan's employee for the settings its call read, taken into
// the loan's fingerprint as the run took them: the employee's row, then the book's. The book's
// rows are few and asked for by nearly every loan: each is read once.
class SettingsRead {
 public:
  explicit SettingsRead(Db& db)
      : own_(db.get(), "SELECT value FROM settings WHERE scope = ?1 AND name = ?2"),
        book_(db.get(), "SELECT value FROM settings WHERE scope = '' AND name = ?1") {}

  void take(LoanCursor& loans, std::string_view employee, std::string_view names) {
    while (!names.empty()) {
      const std::size_t nl = names.find('\n');
      const std::string_view name = names.substr(0, nl);
      names = nl == std::string_view::npos ? std::string_view{} : names.substr(nl + 1);
      own_.reset();
      own_.bind(1, employee).bind(2, name);
      if (own_.step()) {
        loans.inputs().setting(name, own_.text(0));
      } else {
        // A setting the book lost answers what the run never hashed.
        const std::optional<std::string>& book = book_value(name);
        loans.inputs().setting(name, book ? std::string_view(*book) : "\x01");
      }
      own_.reset();
    }
  }

 private:
  const std::optional<std::string>& book_value(std::string_view name) {
    auto at = book_values_.find(name);
    if (at != book_values_.end()) return at->second;
    book_.reset();
    book_.bind(1, name);
    std::optional<std::string> value;
    if (book_.step()) value = std::string(book_.text(0));
    book_.reset();
    return book_values_.emplace(std::string(name), std::move(value)).first->second;
  }

  Stmt own_, book_;
  std::map<std::string, std::optional<std::string>, std::less<>> book_values_;
};

}  // namespace

std::vector<ChangedLoan> loans_changed_since_run(
    Db& db, const std::string& book_path, const std::string& period,
    const std::function<void(const LoanCursor&)>& each_unchanged) {
  const Result<Period> p = load_period(db, book_path, period);
  if (!p) return {};
  StoredOutcomes stored(db, period);
  SettingsRead settings(db);
  Stmt now_q(db.get(), "SELECT payroll_type FROM loans WHERE loan = ?1");
  std::vector<ChangedLoan> changed;
  const std::string type = quote_text(p->payroll_type);
  // A loan the run called that the cursor no longer loads: of another payroll type now, or
  // walked past for a configuration that names none.
  // (Those before the key; nullopt: all that are left.)
  auto not_loaded_before = [&](std::optional<std::string_view> key) {
    for (; !stored.at_end() && (!key || stored.loan() < *key); stored.next()) {
      const std::string loan(stored.loan());
      now_q.reset();
      now_q.bind(1, std::string_view(loan));
      if (now_q.step() && now_q.text(0) == p->payroll_type) {
        changed.push_back({loan, "the loan's row (its config names no configuration)", ""});
      } else {
        changed.push_back({loan, "the payroll type (it is no longer of " + type + ")", ""});
      }
    }
  };
  host::standin::ThreadHost& h = host::standin::ThreadHost::current();
  LoanCursor loans(db, *p);
  loans.fingerprint_inputs(p->inputs);
  if (each_unchanged) loans.keep_entries();
  while (loans.next(h)) {
    const LoadedLoan& loan = loans.loan();
    not_loaded_before(loan.key);
    if (stored.at_end() || stored.loan() != loan.key) {
      changed.push_back({std::string(loan.key),
                         "the payroll type (it is of " + type + " since the run)",
                         loans.inputs_digest(loan.f_ult_int, loan.per_i)});
      continue;
    }
    const Stored was = stored.stored();
    stored.next();
    settings.take(loans, loan.employee, was.settings_read);
    std::string now = loans.inputs_digest(loan.f_ult_int, loan.per_i);
    if (now != was.inputs) {
      changed.push_back({std::string(loan.key),
                         what_differs(was, loans.inputs_parts(), loan.balance), std::move(now)});
    } else if (each_unchanged) {
      each_unchanged(loans);
    }
  }
  h.schedule().clear_entries();
  not_loaded_before(std::nullopt);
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

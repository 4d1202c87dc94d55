/*
 * Answers the host's balance, setting and halt calls for the loan last passed to set_loan(), which
 * is held by pointer and so must outlive its calls. A setting is sought first among the
 * employee's, then among the book's in memory; one found in neither is queued for store_absent().
 * Hooks throw nothing for a bad stored value: the first is kept in bad_ and a stop in stop_, and
 * the caller has to look at both after each call.
 */
#include "app/run/book_hooks.h"

#include "app/run/stored_value.h"
#include "app/show/printable.h"

namespace tarvo::app {

using host::standin::SettingQuery;

namespace {

constexpr const Column& kBalance = tables::kBalances[column_index(tables::kBalances, "balance")];
constexpr const Column& kValue = tables::kSettings[column_index(tables::kSettings, "value")];

}  // namespace

BookHooks::BookHooks(Db& db, host::standin::ThreadHost& h, Halt halt)
    : h_(h),
      halt_(halt),

      balance_q_(db.get(), "SELECT balance FROM balances WHERE loan = ?1 AND concept = ?2"),
      db_(db),
      employees_(db) {
  {
    Stmt q(db.get(), "SELECT name, value FROM settings WHERE scope = ''");
    while (q.step()) {
      const std::string name(q.text(0));
      // A bad value throws out of the constructor here, before the hooks below are installed, so
      // h_ is not left with lambdas that hold a dead object.
      book_settings_.emplace(name, StoredValue{q, 1, kValue, "settings", name, "setting"}.text());
    }
  }
  h_.balance = [this](std::string_view loan, std::string_view concept_code) {
    return balance(loan, concept_code);
  };
  h_.setting = [this](const SettingQuery& q) { return setting(q); };
  h_.halt = [this](std::string_view message) { on_halt(message); };
}

BookHooks::~BookHooks() {
  // The lambdas capture this, so they must go before the object does; h_ is a reference and has to
  // outlive it.
  h_.balance = nullptr;
  h_.setting = nullptr;
  h_.halt = nullptr;
}

double BookHooks::balance(std::string_view loan, std::string_view concept_code) {
  // Both the loan and the concept must match what the cursor loaded; a different pair goes to the
  // table.
  if (loan_ && loan == loan_->balance_loan && concept_code == loan_->balance_concept) {
    return loan_->balance;
  }
  balance_q_.reset();
  balance_q_.bind(1, loan).bind(2, concept_code);
  double v = 0.0;
  if (balance_q_.step()) {
    try {
      // The error names the loan being called, which can differ from the loan whose balance was
      // asked for.
      v = StoredValue{balance_q_, 0, kBalance, "balances", loan_ ? loan_->key : loan}.real();
    } catch (const BadValue& b) {
      if (!bad_) bad_ = b;
    }
  }
  // Ends the read, so that the statement does not stay open on the table between calls; v is
  // already a copy.
  balance_q_.reset();
  return v;
}

std::optional<std::string> BookHooks::setting(const SettingQuery& q) {
  if (employees_.any() && loan_) {
    std::string_view held;
    // ask falls out of the switch to the point query below, while the other two cases return at
    // once.
    switch (employees_.find(loan_->employee, q.name, &held)) {
      case EmployeeSettings::Found::held:
        reads_.push_back({std::string(q.name), std::string(held)});
        return std::string(held);
      case EmployeeSettings::Found::absent:
        return book_setting(q);
      case EmployeeSettings::Found::ask:
        break;
    }
    if (!scoped_q_.get()) {
      scoped_q_ = Stmt(db_.get(), "SELECT value FROM settings WHERE scope = ?1 AND name = ?2");
    }
    scoped_q_.reset();
    scoped_q_.bind(1, loan_->employee).bind(2, q.name);
    if (scoped_q_.step()) {
      std::optional<std::string> v;
      try {
        v = StoredValue{scoped_q_, 0, kValue, "settings", loan_->key}.text();
      } catch (const BadValue& b) {
        // The first bad value wins. The plug-in gets "absent" for it, and the history an empty
        // answer.
        if (!bad_) bad_ = b;
      }
      // The text was copied into v before this, since a reset ends the life of the column's
      // memory.
      scoped_q_.reset();
      reads_.push_back({std::string(q.name), v.value_or("")});
      return v;
    }
    scoped_q_.reset();
  }
  return book_setting(q);
}

std::optional<std::string> BookHooks::book_setting(const SettingQuery& q) {
  const auto it = book_settings_.find(std::string(q.name));
  if (it != book_settings_.end()) {
    reads_.push_back({std::string(q.name), it->second});
    return it->second;
  }
  // The history gets the default the caller will use, though the hook itself returns nullopt.
  reads_.push_back({std::string(q.name), std::string(q.default_value)});
  loan_defaults_ += q.name;
  loan_defaults_ += '\n';
  // try_emplace keeps the description, type and default of the first request when a name is asked
  // for again.
  absent_.try_emplace(
      std::string(q.name),
      Absent{std::string(q.description), std::string(q.type_name), std::string(q.default_value)});
  return std::nullopt;
}

void BookHooks::on_halt(std::string_view message, const HaltFigures* figures) {
  // Returns before went_on_, halts_ or stop_ change: a deferred halt counts only when halt()
  // replays it on the run's object.
  if (deferred_) {
    deferred_->emplace_back(message);
    return;
  }
  // With -q a halt that the run goes on past says nothing; one that stops it or asks does.
  if (halt_.quiet && halt_.on_halt == OnHalt::go_on) {
    ++went_on_;
    halts_.push_back({std::string(message), "continue"});
    return;
  }
  halt_.out.flush();
  halt_.progress.clear();
  std::fprintf(halt_.err, "tarvo: halt: %s\n", printable(message).c_str());
  const std::string words = halt_words(
      figures ? *figures
              : halt_figures(loan_ ? loan_->key : std::string_view(), h_.msp(), h_.cpr()));
  if (!words.empty()) std::fprintf(halt_.err, "tarvo:   %s\n", printable(words).c_str());
  switch (halt_.on_halt) {
    case OnHalt::go_on:
      ++went_on_;
      halts_.push_back({std::string(message), "continue"});
      return;
    case OnHalt::stop:
      // Nothing in the class clears stop_ again, and a halt that stops the run enters neither
      // halts_ nor went_on_.
      stop_ = true;
      return;
    case OnHalt::ask:
      if (ask()) {
        ++went_on_;
        halts_.push_back({std::string(message), "go on"});
      } else {
        stop_ = true;
      }
      return;
  }
}

namespace {

enum class Answer { end, go_on, go_on_for_all, unknown };

// "e" or "end", "g" or "go", "a" or "all", in any case, blanks around ignored.
Answer answer_of(std::string_view line) {
  const std::size_t b = line.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return Answer::unknown;
  // For "  Go \r\n", b is 2 and the last non-blank is at 3, so two characters, "Go", remain.
  line = line.substr(b, line.find_last_not_of(" \t\r\n") - b + 1);
  std::string w;
  for (char c : line) w += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (w == "e" || w == "end") return Answer::end;
  if (w == "g" || w == "go") return Answer::go_on;
  if (w == "a" || w == "all") return Answer::go_on_for_all;
  return Answer::unknown;
}

}  // namespace

// True to go on, false for "end the run" or the end of the input. "a" goes on past this halt
// and every later one of the run without asking again (their messages are still shown).
bool BookHooks::ask() {
  for (;;) {
    std::fputs("tarvo: end the run (nothing is written), go on, or go on at all the rest? [e/g/a] ",
               halt_.err);
    std::fflush(halt_.err);
    char buf[256];
    // End of input counts as "end the run", so a run without a terminal cannot loop here.
    if (!std::fgets(buf, sizeof buf, halt_.in)) {
      std::fputs("\n", halt_.err);
      return false;
    }
    std::string line = buf;
    // A longer line than the buffer is read to its end, and is not an answer.
    bool whole = !line.empty() && line.back() == '\n';
    // A last line without a newline also ends this loop and is still judged: "g" followed by end
    // of input goes on.
    while (!whole && std::fgets(buf, sizeof buf, halt_.in)) {
      line += buf;
      whole = line.back() == '\n';
    }
    switch (answer_of(line)) {
      case Answer::end:
        return false;
      case Answer::go_on:
        return true;
      case Answer::go_on_for_all:
        // Changes this object's own setup, so on_halt() no longer reaches ask() and records later
        // halts as "continue".
        halt_.on_halt = OnHalt::go_on;
        return true;
      case Answer::unknown:
        std::fputs("tarvo: answer e (end), g (go on) or a (go on at all the rest)\n", halt_.err);
        break;
    }
  }
}

void BookHooks::store_absent(Db& db) const {
  // ?4 fills both value and default_value. A row already there for the name is left untouched.
  Stmt r(db.get(),
         "INSERT OR IGNORE INTO settings (scope, name, value, description, type_name, "
         "default_value) VALUES ('', ?1, ?4, ?2, ?3, ?4)");
  for (const auto& [name, a] : absent_) {
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    r.reset();
    r.bind(1, std::string_view(name))
        .bind(2, std::string_view(a.description))
        .bind(3, std::string_view(a.type_name))
        .bind(4, std::string_view(a.default_value));
    r.step();
  }
}

}  // namespace tarvo::app

#include "app/month/period_close.h"

#include <optional>
#include <vector>

#include "app/book/book.h"
#include "app/book/book_time.h"
#include "app/book/close_change_set.h"
#include "app/book/period_closed.h"
#include "app/book/trace_record.h"
#include "app/month/close_plan.h"
#include "app/run/inputs_check.h"
#include "app/run/loan_cursor.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"
#include "host/tarvo_trace.h"

namespace tarvo::app {

std::string close_words(const CloseSummary& s) {
  std::string w = "f_ult_int: " + count_of(s.moved, "elapsed-day loan") + " moved forward, " +
                  std::to_string(s.not_due) + " not yet due " +
                  (s.not_due == 1 ? "keeps its date" : "keep theirs") + ", " +
                  count_of(s.period_method, "period-method loan") + " untouched";
  if (s.no_interest) w += ", " + std::to_string(s.no_interest) + " without interest";
  return w + "; " + ledger_words(s.ledger);
}

std::string reopen_words(const ReopenSummary& s) {
  return "f_ult_int put back for " + count_of(s.dates, "loan") + ", ledger for " +
         std::to_string(s.ledger);
}

namespace {

// A refusal inside the transaction: bad input, one line, nothing written.
struct Refusal {
  std::string message;
};

// At most this many loans are named in a message; the count gives the rest.
constexpr std::size_t kNamed = 5;

std::string some_loans(const std::vector<std::string>& loans) {
  std::string s;
  for (std::size_t i = 0; i < loans.size() && i < kNamed; ++i) {
    s += (i ? ", " : "") + quote_text(loans[i]);
  }
  if (loans.size() > kNamed) s += ", ...";
  s += " (" + std::to_string(loans.size()) + (loans.size() == 1 ? " loan)" : " loans in all)");
  return s;
}

struct PeriodRow {
  std::string type, last_day;
};

PeriodRow period_row(Db& db, std::string_view period) {
  Stmt q(db.get(), "SELECT payroll_type, last_day FROM periods WHERE id = ?1");
  q.bind(1, period);
  if (!q.step()) throw Refusal{"unknown period " + quote_value(period)};
  return {std::string(q.text(0)), std::string(q.text(1))};
}

// The first period of the same payroll type, before (earlier = true) or after this one by
// (last_day, id), that is open (want_closed = false) or closed.
std::optional<std::string> neighbour(Db& db, std::string_view period, const PeriodRow& p,
                                     bool earlier, bool want_closed) {
  return neighbour_period(db, period, p.type, p.last_day, Side{earlier}, State{want_closed});
}

// The interest methods of the trace's MetodoInt.
constexpr std::int64_t kPeriodMethod = 1, kElapsedDays = 2;

// The close's plan, loan by loan in key order as the check of the inputs loads them: the move
// of the last interest date of each loan whose elapsed-day interest was due (the one it had
// kept), and the ledger of each loan whose installment was charged (ledger_posting.h). What
// the run left for each loan is read alongside, in the same order.
class ClosePlanner {
 public:
  ClosePlanner(Db& db, std::string_view period, const std::string& rule)
      : calls_(db.get(),
               "SELECT o.loan, o.fin_int, o.interest_due, t.trace, t.motivo_cuota "
               "FROM loan_outcomes o "
               "LEFT JOIN loan_calls t ON t.period = o.period AND t.loan = o.loan "
               "WHERE o.period = ?1 ORDER BY o.loan"),
        row_(db.get(), kPlanRow),
        ledger_(db, period, rule) {
    calls_.bind(1, period);
    at_ = calls_.step();
  }

  // A loan whose inputs are those of its run: every such loan has its run's row.
  void plan(const LoanCursor& cursor) {
    const LoadedLoan& loan = cursor.loan();
    while (at_ && calls_.text(0) < loan.key) at_ = calls_.step();
    if (!at_ || calls_.text(0) != loan.key) return;
    row_.reset();
    sqlite3_clear_bindings(row_.get());
    row_.bind(1, loan.key).bind(2, std::int64_t{0}).bind(5, std::int64_t{0});
    // The trace's fields, read once (what tarvo_trace_field reads); none from a release that
    // kept no trace.
    std::optional<tarvo_trace> trace;
    if (!calls_.is_null(3)) trace = trace_from_record(calls_.blob(3));
    bool write = plan_date(loan, trace);
    if (!calls_.is_null(4) && calls_.integer(4) == TARVO_REASON_CHARGED) {
      // Entradas, the entries the walk read, the chosen one last.
      write = ledger_.post(cursor, trace ? trace->entradas : 0, row_) || write;
    }
    if (write) row_.step();
  }

  // Throws the first loan's ledger that could not be posted.
  CloseSummary summary() const {
    if (ledger_.refusal()) throw *ledger_.refusal();
    CloseSummary s = sum_;
    s.ledger = ledger_.summary();
    return s;
  }

 private:
  bool plan_date(const LoadedLoan& loan, const std::optional<tarvo_trace>& trace) {
    if (calls_.integer(2) == 0 || calls_.is_null(1)) {
      // A run of a release that kept no trace does not say its method.
      switch (trace ? trace->metodo_int : kElapsedDays) {
        case kPeriodMethod:
          ++sum_.period_method;
          break;
        case kElapsedDays:
          ++sum_.not_due;
          break;
        default:
          ++sum_.no_interest;
      }
      return false;
    }
    const std::string before = format_iso_date(loan.f_ult_int);
    row_.bind(2, std::int64_t{1}).bind(4, calls_.text(1));
    if (!before.empty()) row_.bind(3, std::string_view(before));
    ++sum_.moved;
    return true;
  }

  Stmt calls_, row_;
  bool at_ = false;
  LedgerPlan ledger_;
  CloseSummary sum_;
};

// What a close's reading worked out: the plan is in temp.close_plan.
struct Worked {
  std::int64_t run = 0;
  std::int64_t version = 0;  // the book's data version the plan was worked out from
  std::string rule;
  CloseSummary sum;
};

// The checks, then the plan, under one read transaction.
Worked work_out(Db& db, std::string_view period, const std::string& name) {
  Transaction rt(db, Lock::read);
  const PeriodRow p = period_row(db, period);
  Worked w;
  {
    Stmt q(db.get(), "SELECT id FROM runs WHERE period = ?1 AND replaced_by IS NULL");
    q.bind(1, period);
    if (!q.step()) throw Refusal{name + " has no run: run it before closing it"};
    w.run = q.integer(0);
  }
  {
    // A delete, a rename or a retirement of a loan drops its rows of the open runs: the run
    // then holds fewer loans than it called, and its posting is no longer what it computed.
    Stmt q(db.get(),
           "SELECT loans - (SELECT count(*) FROM loan_outcomes WHERE period = ?2) FROM runs "
           "WHERE id = ?1");
    q.bind(1, w.run).bind(2, period);
    if (q.step() && q.integer(0) > 0) {
      throw Refusal{name + ": the rows of " +
                    count_of(static_cast<std::size_t>(q.integer(0)), "loan") +
                    " of its run were dropped since it ran (a loan deleted, renamed or retired): "
                    "run the period again, then close it"};
    }
  }
  {
    Stmt q(db.get(), "SELECT closed_at FROM closes WHERE period = ?1 AND reopened_at IS NULL");
    q.bind(1, period);
    if (q.step()) throw Refusal{name + " is already closed (" + std::string(q.text(0)) + ")"};
  }
  if (const auto open = neighbour(db, period, p, true, false)) {
    throw Refusal{name + ": the earlier period " + quote_text(*open) + " of payroll type " +
                  quote_text(p.type) + " is still open: close it first"};
  }
  // The rule is asked first and refused after the check: the check's refusal says more.
  std::optional<LedgerRefusal> bad_rule;
  try {
    w.rule = ledger_rule(db);
  } catch (const LedgerRefusal& r) {
    bad_rule = r;
  }
  start_plan(db);
  ClosePlanner planner(db, period, w.rule);
  const std::vector<ChangedLoan> changed = loans_changed_since_run(
      db, "the book", std::string(period),
      bad_rule ? std::function<void(const LoanCursor&)>{}
               : [&planner](const LoanCursor& loan) { planner.plan(loan); });
  if (!changed.empty()) {
    std::vector<std::string> keys;
    for (const ChangedLoan& c : changed) keys.push_back(c.loan);
    throw Refusal{name + ": the book's inputs changed since its last run for " + some_loans(keys) +
                  ": run the period again, then close it; what changed: " +
                  what_changed_words(changed, kNamed)};
  }
  if (bad_rule) throw *bad_rule;
  w.sum = planner.summary();
  w.version = pragma_value(db, kDataVersion);
  rt.commit();
  return w;
}

// Writes the plan in one transaction; false, with nothing written, when another connection
// wrote the book since it was worked out.
bool write_out(Db& db, std::string_view period, const std::string& name, const Worked& w) {
  Transaction tx(db);
  upgrade_book(db);
  if (pragma_value(db, kDataVersion) != w.version) return false;
  Stmt ins(db.get(), "INSERT INTO closes (period, run, closed_at, rule) VALUES (?1, ?2, ?3, ?4)");
  ins.bind(1, period)
      .bind(2, w.run)
      .bind(3, std::string_view(book_time_now()))
      .bind(4, std::string_view(w.rule));
  ins.step();
  const std::int64_t close = sqlite3_last_insert_rowid(db.get());
  write_plan(db, close);
  // The dates moved and the ledger posted are one change set, which log lists and reopen, not
  // undo, puts back; its rows are the close's own (close_change_set.h).
  write_close_change_set(db, "close", close, name + " closed: " + close_words(w.sum));
  tx.commit();
  return true;
}

// How many times a close works out its plan again when another command wrote the book while
// it was reading, before it gives up.
constexpr int kAttempts = 3;

CloseSummary close(Db& db, std::string_view period, const std::function<void()>& between) {
  // The close changes a row or two of every loan: with SQLite's default cache of 2 MiB its
  // pages would go out to the book (and the journal be synced) every few hundred loans.
  db.exec("PRAGMA cache_size = -16384");  // 16 MiB, whatever the size of the book
  {
    // A book of an earlier version is brought up to date first, in a transaction of its own.
    Stmt v(db.get(), "PRAGMA main.user_version");
    if (v.step() && v.integer(0) < kSchemaVersion) {
      v.reset();
      Transaction tx(db);
      upgrade_book(db);
      tx.commit();
    }
  }
  const std::string name = "period " + quote_value(period);
  for (int attempt = 1;; ++attempt) {
    const Worked w = work_out(db, period, name);
    if (between) between();
    if (write_out(db, period, name, w)) return w.sum;
    if (attempt == kAttempts) {
      throw Refusal{name + ": another command wrote the book each time the close had worked out " +
                    "what to post (" + std::to_string(kAttempts) +
                    " times): nothing was posted; close it again"};
    }
  }
}

ReopenSummary reopen(Db& db, std::string_view period) {
  Transaction tx(db);
  upgrade_book(db);
  const PeriodRow p = period_row(db, period);
  const std::string name = "period " + quote_value(period);
  std::int64_t close = 0;
  {
    Stmt q(db.get(), "SELECT id FROM closes WHERE period = ?1 AND reopened_at IS NULL");
    q.bind(1, period);
    if (!q.step()) throw Refusal{name + " is not closed"};
    close = q.integer(0);
  }
  if (const auto later = neighbour(db, period, p, false, true)) {
    throw Refusal{name + ": the later period " + quote_text(*later) + " of payroll type " +
                  quote_text(p.type) + " is closed: reopen it first"};
  }
  std::vector<std::string> moved;
  {
    Stmt q(db.get(),
           "SELECT c.loan FROM close_loans c LEFT JOIN loans l ON l.loan = c.loan "
           "WHERE c.close = ?1 AND l.f_ult_int IS NOT c.f_ult_int_after ORDER BY c.loan");
    q.bind(1, close);
    while (q.step()) moved.emplace_back(q.text(0));
  }
  if (!moved.empty()) {
    throw Refusal{name + ": f_ult_int was changed since the close for " + some_loans(moved) +
                  ": the close cannot be undone exactly"};
  }
  if (const std::vector<std::string> ledger = ledger_changed_since(db, close); !ledger.empty()) {
    throw Refusal{name +
                  ": the balance or amortizado that the close posted was changed since for " +
                  some_loans(ledger) + ": the close cannot be undone exactly"};
  }
  Stmt back(db.get(),
            "UPDATE loans SET f_ult_int = (SELECT f_ult_int_before FROM close_loans c "
            "WHERE c.close = ?1 AND c.loan = loans.loan) "
            "WHERE loan IN (SELECT loan FROM close_loans WHERE close = ?1)");
  back.bind(1, close);
  back.step();
  ReopenSummary n;
  n.dates = static_cast<std::size_t>(sqlite3_changes(db.get()));
  n.ledger = put_ledger_back(db, close);
  Stmt mark(db.get(), "UPDATE closes SET reopened_at = ?2 WHERE id = ?1");
  mark.bind(1, close).bind(2, std::string_view(book_time_now()));
  mark.step();
  write_close_change_set(db, "reopen", close, name + " reopened: " + reopen_words(n));
  tx.commit();
  return n;
}

// A refusal is the clerk's to mend: bad input. SQLite failing, or a stored value the close
// cannot take, goes on to the command's edge (app/book_guard.h), which words it as every
// command does.
template <typename F>
auto refused_as_bad_input(F&& f) -> Result<decltype(f())> {
  try {
    return f();
  } catch (const Refusal& r) {
    return bad_input(r.message);
  } catch (const LedgerRefusal& r) {
    return bad_input(r.message);
  }
}

}  // namespace

Result<CloseSummary> close_period(Db& db, std::string_view period,
                                  const std::function<void()>& between_phases) {
  return refused_as_bad_input([&] { return close(db, period, between_phases); });
}

Result<ReopenSummary> reopen_period(Db& db, std::string_view period) {
  return refused_as_bad_input([&] { return reopen(db, period); });
}

}  // namespace tarvo::app

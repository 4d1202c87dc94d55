#include "app/explain/explanation.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/book/book.h"
#include "app/book/retire_loans.h"
#include "app/book/schedule_totals.h"
#include "app/book_guard.h"
#include "app/explain/explained_loan.h"
#include "app/explain/fresh_call.h"
#include "app/explain/untraced_explanation.h"
#include "app/month/run_history.h"
#include "app/replay/trace_json.h"
#include "app/run/broken_loans.h"
#include "app/run/current_run.h"
#include "app/run/loan_traces.h"
#include "app/run/period.h"
#include "app/run/stored_value.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/reason.h"
#include "app/show/small_words.h"
#include "app/show/text_lines.h"
#include "calc/day_number.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/tnm.h"

namespace tarvo::app {

namespace {

using explained::Loan;

// The rows the loan's call posted, each matched with its concept.
void match_rows(Loan& l) {
  // The plug-in posts the charged concepts in this order, one row each.
  std::size_t next = 0;
  for (int i = 0; i < 3; ++i) {
    if (reason_of(l.call.trace, kConcepts[i]) == TARVO_REASON_CHARGED && next < l.rows.size()) {
      l.posted[i] = &l.rows[next++];
    }
  }
}

// What the book keeps of the period's current run.
class StoredRun {
 public:
  StoredRun(Db& db, const std::string& period)
      : db_(db),
        period_(period),
        rows_(db.get(),
              "SELECT concept, amount FROM results WHERE period = ?1 AND loan = ?2 ORDER BY seq"),
        outcome_(db.get(),
                 "SELECT f_ult_int, per_i, settings_read FROM loan_outcomes "
                 "WHERE period = ?1 AND loan = ?2"),
        halts_(db.get(),
               "SELECT h.message FROM run_halts h JOIN runs r ON r.id = h.run "
               "WHERE r.period = ?1 AND r.replaced_by IS NULL AND h.loan = ?2 ORDER BY h.seq") {
    Stmt at(db.get(), "SELECT run_at FROM period_traces WHERE period = ?1");
    at.bind(1, std::string_view(period));
    if (at.step()) run_at_ = at.text(0);
  }

  // The loans one after the other in the run's order, every one of them (explain --all):
  // their rows and halts come from one walk each instead of a search per loan.
  void in_order() {
    all_rows_ = Stmt(db_.get(),
                     "SELECT loan, concept, amount FROM results WHERE period = ?1 "
                     "ORDER BY seq");
    all_rows_.bind(1, std::string_view(period_));
    row_ = all_rows_.step();
    all_halts_ = Stmt(db_.get(),
                      "SELECT h.loan, h.message FROM run_halts h JOIN runs r ON r.id = h.run "
                      "WHERE r.period = ?1 AND r.replaced_by IS NULL ORDER BY h.seq");
    all_halts_.bind(1, std::string_view(period_));
    halt_ = all_halts_.step();
  }

  std::optional<Loan> loan(std::string_view key) {
    std::optional<StoredCall> call = stored_call(db_, period_, key);
    if (!call) return std::nullopt;
    Loan l;
    l.call = std::move(*call);
    l.run_at = run_at_;
    const host::ConstRecordView msp(l.call.msp);
    l.f_ult_int_after = msp.get(host::msp::F_Ult_Int);
    l.per_i_after = msp.get(host::msp::Per_I);
    outcome_.reset();
    outcome_.bind(1, std::string_view(period_)).bind(2, key);
    if (outcome_.step()) {
      if (std::optional<host::StoredDate> d = parse_iso_date(outcome_.text(0)))
        l.f_ult_int_after = *d;
      l.per_i_after = static_cast<std::int32_t>(outcome_.integer(1));
      l.settings_read = lines_of(outcome_.text(2));
    } else {
      l.settings_read = l.call.defaults;
    }
    outcome_.reset();
    if (all_rows_.get()) {
      for (; row_ && all_rows_.text(0) == key; row_ = all_rows_.step())
        l.rows.emplace_back(std::string(all_rows_.text(1)), all_rows_.real(2));
      for (; halt_ && all_halts_.text(0) == key; halt_ = all_halts_.step())
        l.halts.emplace_back(all_halts_.text(1));
    } else {
      rows_.reset();
      rows_.bind(1, std::string_view(period_)).bind(2, key);
      while (rows_.step()) l.rows.emplace_back(std::string(rows_.text(0)), rows_.real(1));
      rows_.reset();
      halts_.reset();
      halts_.bind(1, std::string_view(period_)).bind(2, key);
      while (halts_.step()) l.halts.emplace_back(halts_.text(0));
      halts_.reset();
    }
    match_rows(l);
    return l;
  }

 private:
  Db& db_;
  const std::string& period_;
  Stmt rows_, outcome_, halts_;
  std::string run_at_;
  Stmt all_rows_, all_halts_;  // in_order()'s walks, each at its next row
  bool row_ = false, halt_ = false;
};

// The running total through the entry before the chosen one (Loan::total_before), added as the
// walk adds (app/book/schedule_totals.h) from the book's schedule as it is now. Taken only when
// that schedule gives the chosen entry the very total the call reached, so that a schedule
// changed since a stored run shows nothing rather than another figure.
class TotalBefore {
 public:
  explicit TotalBefore(Db& db)
      : q_(db.get(), "SELECT capital FROM schedule WHERE loan = ?1 ORDER BY seq LIMIT ?2") {}

  Loan& fill(Loan& l) {
    const std::int32_t chosen = explained::chosen_entry(l.call.trace);
    if (chosen < 2) return l;
    q_.reset();
    q_.bind(1, std::string_view(l.call.loan)).bind(2, std::int64_t{chosen});
    std::vector<double> principals;
    while (q_.step()) principals.push_back(q_.real(0));
    q_.reset();
    const std::vector<double> totals = running_totals(principals);
    if (totals.size() == static_cast<std::size_t>(chosen) &&
        std::bit_cast<std::uint64_t>(totals.back()) ==
            std::bit_cast<std::uint64_t>(l.call.trace.cap_acum)) {
      l.total_before = totals[totals.size() - 2];
    }
    return l;
  }

 private:
  Stmt q_;
};

Loan fresh_loan(const FreshCall& f) {
  Loan l;
  l.call = f.call;
  l.rows = f.rows;
  l.settings_read = f.settings_read;
  l.halts = f.halts;
  l.dry_run = true;
  const host::ConstRecordView after(f.msp_after);
  l.f_ult_int_after = after.get(host::msp::F_Ult_Int);
  l.per_i_after = after.get(host::msp::Per_I);
  match_rows(l);
  return l;
}

// Writes the loans' explanations one by one, framed as one document.
class Writer {
 public:
  // words: shown beside the keys; they outlive the writer.
  Writer(const ExplainOptions& o, Output& out, const KeyWords& words)
      : o_(o), out_(out), words_(words), many_(o.all || o.loans.size() != 1) {
    if (o_.json && many_) out_.write("[");
  }
  void loan(const Loan& l) {
    if (o_.json) {
      json(explained::as_json(o_, l, words_));
    } else {
      text(explained::as_text(o_, l, words_));
    }
  }
  void json(const Json& loan) {
    std::string j = dump_json(loan, 2);
    if (many_) {
      // Each object indented one step inside the array; JSON texts hold no raw newline.
      std::string indented = "\n  ";
      for (char ch : j) {
        indented += ch;
        if (ch == '\n') indented += "  ";
      }
      j = (n_ ? "," : "") + indented;
    } else {
      j += "\n";
    }
    out_.write(j);
    ++n_;
  }
  void text(const std::string& loan) {
    out_.write((n_ ? "\n" : "") + loan);
    ++n_;
  }
  void end() {
    if (o_.json && many_) out_.write(n_ ? "\n]\n" : "]\n");
  }

 private:
  const ExplainOptions& o_;
  Output& out_;
  const KeyWords& words_;
  bool many_;
  std::size_t n_ = 0;
};

Failure unknown_loan(const ExplainOptions& o, std::string_view loan) {
  return bad_input(o.book + ": unknown loan " + quote_value(loan));
}

// A loan retired from the period or an earlier one is in no run of it: what to say instead.
std::optional<Failure> retired_loan(Db& db, const ExplainOptions& o, std::string_view loan) {
  const std::optional<Retired> r = retired_in(db, loan, o.period);
  if (!r) return std::nullopt;
  return bad_input(o.book + ": loan " + quote_value(loan) + " was retired from period " +
                   quote_value(r->from_period) + " on (at " + r->retired_at +
                   "): the runs of period " + quote_value(o.period) +
                   " leave it out; explain it in an earlier period, where it was run");
}

// Every loan asked for, checked before anything is written.
Result<void> check_loans(Db& db, const ExplainOptions& o, const Period& period) {
  Stmt known(db.get(), "SELECT payroll_type FROM loans WHERE loan = ?1");
  Stmt called(db.get(), "SELECT 1 FROM loan_calls WHERE period = ?1 AND loan = ?2");
  for (const std::string& loan : o.loans) {
    known.reset();
    known.bind(1, std::string_view(loan));
    if (!known.step()) return unknown_loan(o, loan);
    if (std::optional<Failure> retired = retired_loan(db, o, loan)) return *retired;
    if (const std::optional<std::string> why = why_not_callable(db, loan))
      return bad_input(o.book + ": loan " + quote_value(loan) + ": " + *why +
                       ", so no run calls it");
    if (o.dry_run) {
      if (known.text(0) != period.payroll_type) {
        return bad_input(o.book + ": loan " + quote_value(loan) + " is of payroll type " +
                         quote_text(known.text(0)) + "; period " + quote_value(o.period) +
                         " is of " + quote_text(period.payroll_type));
      }
      continue;
    }
    called.reset();
    called.bind(1, std::string_view(o.period)).bind(2, std::string_view(loan));
    if (!called.step()) {
      return bad_input(o.book + ": loan " + quote_value(loan) + " is not in the stored run of " +
                       "period " + quote_value(o.period) + " (`tarvo run` it first)");
    }
  }
  return {};
}

Result<void> flushed(Output& out) {
  if (!out.flush()) {
    return failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return {};
}

// A stored run that kept no trace of its calls: one that called no loan, or a run of an
// earlier release, explained from what it kept (app/explain/untraced_explanation.h).
Result<void> explain_untraced(Db& db, const ExplainOptions& o, const Period& period,
                              const CurrentRun& stored, Output& out) {
  UntracedRun run(db, stored, period);
  std::vector<UntracedCall> asked;  // every loan asked for, checked before anything is written
  for (const std::string& key : o.loans) {
    Stmt known(db.get(), "SELECT 1 FROM loans WHERE loan = ?1");
    known.bind(1, std::string_view(key));
    if (!known.step()) return unknown_loan(o, key);
    if (std::optional<Failure> retired = retired_loan(db, o, key)) return *retired;
    std::optional<UntracedCall> c = run.call(key);
    if (!c) {
      return bad_input(o.book + ": loan " + quote_value(key) + " is not in the stored run of " +
                       "period " + quote_value(o.period) +
                       (stored.called_none() ? ", which called no loan" : ""));
    }
    asked.push_back(std::move(*c));
  }
  const KeyWords none;  // a run of an earlier release is shown as it always was
  Writer w(o, out, none);
  const auto put = [&](const UntracedCall& c) {
    if (o.json) {
      w.json(run.json(c));
    } else {
      w.text(run.text(c));
    }
  };
  if (o.all) {
    if (stored.called_none() && !o.json) {
      out.write("period " + printable(o.period) + ": the run of " + run_time_words(stored.run_at) +
                " called no loan\n");
    }
    for (const std::string& key : run.loans()) {
      if (out.failed()) break;
      if (const std::optional<UntracedCall> c = run.call(key)) put(*c);
    }
  }
  for (const UntracedCall& c : asked) put(c);
  w.end();
  return flushed(out);
}

Result<void> run(const ExplainOptions& o, Output& out) {
  Result<Db> book = open_book(o.book, false);
  if (!book) return book.failure();
  Db& db = *book;
  const Result<Period> period = load_period(db, o.book, o.period);
  if (!period) return period.failure();
  if (!o.dry_run) {
    const std::optional<CurrentRun> stored = current_run(db, o.period);
    if (stored && !stored->traced) return explain_untraced(db, o, *period, *stored, out);
    if (!stored && o.all) {
      return bad_input(o.book + ": period " + quote_value(o.period) +
                       " has no stored run (`tarvo run` it first, or explain --dry-run)");
    }
  }
  if (Result<void> checked = check_loans(db, o, *period); !checked) return checked;
  const KeyWords words = KeyWords::as_asked(db);
  Writer w(o, out, words);
  TotalBefore before(db);
  if (o.dry_run) {
    if (!o.entry) return failure("explain --dry-run: no plug-in to call");
    FreshCalls calls(db, *period, o.entry);
    if (o.all) {
      calls.each([&](const FreshCall& f) {
        Loan l = fresh_loan(f);
        w.loan(before.fill(l));
      });
    } else {
      for (const std::string& key : o.loans) {
        const std::optional<FreshCall> f = calls.call(key);
        if (!f) return unknown_loan(o, key);  // checked above: not met
        Loan l = fresh_loan(*f);
        w.loan(before.fill(l));
      }
    }
  } else {
    StoredRun stored(db, o.period);
    if (o.all) {
      Stmt q(db.get(), "SELECT loan FROM loan_calls WHERE period = ?1 ORDER BY seq");
      q.bind(1, std::string_view(o.period));
      stored.in_order();
      while (q.step() && !out.failed()) {
        if (std::optional<Loan> l = stored.loan(q.text(0))) w.loan(before.fill(*l));
      }
    } else {
      for (const std::string& key : o.loans) {
        std::optional<Loan> l = stored.loan(key);
        if (!l) return unknown_loan(o, key);  // checked above: not met
        w.loan(before.fill(*l));
      }
    }
  }
  w.end();
  return flushed(out);
}

}  // namespace

Result<void> explain(const ExplainOptions& o, Output& out) noexcept {
  return guard_book(o.book, [&] { return run(o, out); });
}

}  // namespace tarvo::app

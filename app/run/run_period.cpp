#include "app/run/run_period.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "app/book/book.h"
#include "app/book/book_check.h"
#include "app/book/book_locale.h"
#include "app/book/period_closed.h"
#include "app/book/retire_loans.h"
#include "app/book/sqlite_db.h"
#include "app/book/staged_writes.h"
#include "app/book/tarvo_settings.h"
#include "app/book_guard.h"
#include "app/run/amount_warnings.h"
#include "app/run/book_hooks.h"
#include "app/run/broken_loans.h"
#include "app/run/loan_cursor.h"
#include "app/run/loan_outcomes.h"
#include "app/run/parallel_calls.h"
#include "app/run/period.h"
#include "app/run/progress.h"
#include "app/run/repeats.h"
#include "app/run/run_sink.h"
#include "app/run/setting_reads.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"
#include "app/show/terminal.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

namespace tarvo::app {

namespace {

using host::standin::ConceptTable;
using host::standin::ThreadHost;

// The thread's host and the concept table start and end every run empty, on every way out.
struct HostGuard {
  ThreadHost& h;
  explicit HostGuard(ThreadHost& host) : h(host) { clear(); }
  ~HostGuard() { clear(); }
  void clear() {
    h.reset();
    ConceptTable::instance().clear();
  }
};

// The loans of the period that the book holds in a way that silently changes what they are
// charged (see `tarvo check`): how many, the first few and what each one's finding does.
constexpr std::size_t kNamed = 3;

void note_findings(const LoanFindings& f, const RunOptions& o, std::FILE* err) {
  if (f.loans == 0) return;
  std::string note = count_of(f.loans, "loan") + " of period " + o.period +
                     (f.loans == 1 ? " has" : " have") + " a finding: ";
  for (std::size_t i = 0; i < f.first.size(); ++i) {
    note += (i ? "; " : "") + f.first[i].key + " (" + f.first[i].effect + ")";
  }
  if (f.loans > f.first.size())
    note += "; and " + std::to_string(f.loans - f.first.size()) + " more";
  note += "; see tarvo check " + o.book;
  std::fprintf(err, "tarvo: %s\n", printable(note).c_str());
}

// The output's step before each write (erasing the progress line) ends with the run.
struct ClearGuard {
  Output& out;
  ~ClearGuard() { out.before_write(nullptr); }
};

// A closed period's results are what was posted: they stay as they are.
Failure closed_refusal(const RunOptions& o) {
  return bad_input(o.book + ": period " + quote_value(o.period) +
                   " is closed: its results stay as posted (reopen it to run it again, or "
                   "look with --dry-run)");
}

// The periods of a payroll type are posted in order: a writing run waits for the close of the
// earliest earlier period still open, which moves forward the last interest dates (and, unless
// tarvo.ledger is external, posts the loan ledger) that this period's run reckons from. Run
// before it, a later fortnight would charge again the interest days of the open one. A dry
// run goes on, and says the same as a warning; empty: no earlier period is open.
std::string order_words(Db& db, const RunOptions& o, const Period& period) {
  const std::optional<std::string> open = neighbour_period(
      db, o.period, period.payroll_type, period.last_day, Side::earlier, State::open);
  if (!open) return "";
  const bool ledger = tarvo_setting(db, "tarvo.ledger") != "external";
  return "period " + quote_value(o.period) + ": the earlier period " + quote_text(*open) +
         " of payroll type " + quote_text(period.payroll_type) +
         " is still open: its close moves the last interest dates" +
         (ledger ? " and the loan ledger" : "") + " that this run reckons from";
}

// The connection's settings for a run.
void tune_for_run(Db& db, const RunOptions& o) {
  // A dry run on one thread walks the book in key order, each page about once (loan_cursor.h):
  // SQLite's default 2 MiB holds the inner pages, and its few buffers stay in the processor's
  // caches. A run that writes keeps 16 MiB, whatever the size of the book, for what it changes.
  db.exec(o.dry_run && o.jobs <= 1 ? "PRAGMA cache_size = -2048" : "PRAGMA cache_size = -16384");
  // The book is not mapped into memory (PRAGMA mmap_size): mapped pages count in the
  // process's resident memory, which would then grow with the book up to the mapping's size,
  // and reading them in place rather than copying them into the cache saves only a few per
  // cent of a dry run over pages of 16 KiB, and nothing of a writing run.
  // The calling threads read the book through connections of their own while this one holds
  // the run's write transaction: it must not write a page into the book's file before they
  // are gone. What it stores waits in its temporary database until then (StagedWrites), which
  // may spill into a file of its own; the few pages it changes in the book stay in its cache.
  if (!o.dry_run && o.jobs > 1) db.exec("PRAGMA main.cache_spill = 2147483647");
  // A writing run's rows refer only to what it read in its own transaction, which nothing
  // else can change meanwhile: the period, the loans it called, the run's own row. Checking
  // each reference again costs a search of the parent table for every row and cannot fail.
  if (!o.dry_run) db.exec("PRAGMA foreign_keys = OFF");
}

// A writing run's transaction, in which a book of an earlier version is brought up to date.
// The calling threads of a run on several threads read the book through connections of their
// own, which do not see what the run's transaction has not committed: such a run brings the
// book up to date in a transaction of its own first, once, and they read it as it then is.
void begin_run(Db& db, const RunOptions& o, std::optional<Transaction>& tx) {
  if (o.dry_run) return;
  if (o.jobs > 1) {
    Transaction upgrade(db);
    upgrade_book(db);
    upgrade.commit();
  }
  tx.emplace(db);
  upgrade_book(db);
}

// Where the end of a run writes: the rows and summary, the answers to halts, the warnings.
struct RunEnd {
  RunSink& sink;
  BookHooks& hooks;
  const AmountWarnings& amounts;
  Output& out;
  std::FILE* err;
  const std::string& order;  // a dry run's warning of an earlier period open (order_words)
};

// The one line that tells a person a writing run posted, once it is committed: "posted 22
// rows for period 2026-01 (run 3, replacing run 2)". -q leaves it out.
void confirm(const RunOptions& o, const RunRecorder::Posted& p, std::FILE* err) {
  if (o.quiet) return;
  const std::string line = "posted " + count_of(static_cast<std::size_t>(p.rows), "row") +
                           " for period " + o.period + " (run " + std::to_string(p.run) +
                           (p.replaced ? ", replacing run " + std::to_string(p.replaced) : "") +
                           ")";
  std::fprintf(err, "tarvo: %s\n", printable(line).c_str());
}

// What a run tells after its output of the loans it walked, from the loans' cursors.
struct LoanNotes {
  LoanFindings findings;  // the loans with a finding of their own
  SettingReads settings;  // those that read a setting with a finding
  BrokenLoans broken;     // those not called: their configuration does not exist
};

void note_broken(const BrokenLoans& b, const RunOptions& o, std::FILE* err) {
  if (b.count == 0) return;
  const std::string note = count_of(b.count, "loan") + " of period " + o.period + " not called, " +
                           (o.dry_run ? "which a writing run refuses without --skip-broken: "
                                      : "skipped as --skip-broken says: ") +
                           b.words(kNamed);
  std::fprintf(err, "tarvo: %s%s\n", o.dry_run ? "warning: " : "", printable(note).c_str());
}

// A writing run calls every loan of the period, or is told to skip those it cannot call.
Result<void> refuse_broken(Db& db, const RunOptions& o, const Period& period) {
  if (o.dry_run || o.skip_broken) return {};
  const BrokenLoans b = broken_loans(db, period.payroll_type);
  if (b.count == 0) return {};
  return bad_input(o.book + ": " + count_of(b.count, "loan") + " of period " +
                   quote_value(o.period) + " cannot be called: " + b.words(kNamed) +
                   "; nothing written (bring the configuration back, or give --skip-broken to "
                   "run the period without " +
                   (b.count == 1 ? "it" : "them") + ")");
}

// The charges that look wrong, one a line: the first few, as a book set up wrong can give
// one for most of its loans; all of them in the JSON summary and the report.
constexpr std::size_t kWarningLines = 20;

void note_amounts(const std::vector<AmountWarning>& found, std::FILE* err) {
  for (std::size_t i = 0; i < found.size() && i < kWarningLines; ++i)
    std::fprintf(err, "tarvo: warning: %s\n", printable(found[i].words).c_str());
  if (found.size() > kWarningLines)
    std::fprintf(err,
                 "tarvo: warning: and %zu more amounts that look wrong (all of them in "
                 "--format json and tarvo report)\n",
                 found.size() - kWarningLines);
}

// The run's CSV: a comma, a point and UTF-8 for scripts, or with --locale-csv the book's.
CsvStyle csv_of(Db& db, const RunOptions& o) {
  return o.locale_csv ? book_csv_style(db) : CsvStyle{};
}

// After the last loan: the summary with its repeat warning, every row written out, the
// findings and warnings told, and only then the period's results committed, so that a run
// whose output failed leaves the book unchanged.
Result<void> finish_run(const RunOptions& o, Db& db, RunEnd end, const LoanNotes& notes,
                        std::optional<LoanOutcomes>& outcomes, std::size_t done,
                        std::optional<Transaction>& tx) {
  RunSink& sink = end.sink;
  BookHooks& hooks = end.hooks;
  Output& out = end.out;
  std::FILE* err = end.err;
  // A dry run stores nothing to find its repeats in: it holds them from its calls.
  const std::optional<Repeats> repeats =
      o.dry_run ? end.amounts.repeats(5) : find_repeats(db, o.period, 5);
  if (repeats) sink.summary().repeats(repeats->loans, repeats->first, repeats->closed_period);
  sink.summary().amount_warnings(end.amounts.found());
  sink.summary().setting_findings(notes.settings.loans);
  sink.summary().skipped(notes.broken);
  if (!sink.finish(hooks.halts_answered())) {
    return failure(std::string("cannot hold the table's rows in a temporary file: ") +
                   std::strerror(errno) + (o.dry_run ? "" : "; the book is unchanged"));
  }
  if (sink.refusal()) {
    Failure f = failure_of("run", *sink.refusal());
    f.message += o.dry_run ? "" : "; the book is unchanged";
    return f;
  }
  // What the run stores, in its transaction, before the rows are let out: when it fails,
  // nothing of the run's CSV or JSON has been written.
  if (!o.dry_run) {
    hooks.store_absent(db);
    outcomes->finish(done);
  }
  // A writing run has not committed yet: when the output fails, the book is unchanged.
  if (Result<void> w = release_output(out, o.dry_run ? "" : "; the book is unchanged"); !w)
    return w;
  if (!end.order.empty())
    std::fprintf(err, "tarvo: warning: %s; a writing run is refused until it is closed\n",
                 printable(end.order).c_str());
  note_findings(notes.findings, o, err);
  if (const std::string n = notes.settings.note(o.period, o.book); !n.empty())
    std::fprintf(err, "tarvo: %s\n", printable(n).c_str());
  note_broken(notes.broken, o, err);
  if (repeats)
    std::fprintf(err, "tarvo: warning: %s\n", printable(repeats_warning(*repeats)).c_str());
  note_amounts(end.amounts.found(), err);
  if (!o.dry_run) {
    const RunRecorder::Posted posted = outcomes->posted();
    tx->commit("; the run was not posted: the rows written are not the book's");
    confirm(o, posted, err);
  }
  return {};
}

// What the calls of a run go through, in order or on several threads.
struct Calls {
  const RunOptions& o;
  tarvo_entry entry;
  ThreadHost& h;
  const Period& period;
  BookHooks& hooks;
  RunSink& sink;
  std::optional<LoanOutcomes>& outcomes;
  Progress& progress;
  Output& out;
  tarvo_trace& trace;
  const CsvStyle& csv;  // of the rows' CSV
  std::size_t done = 0;

  Failure stopped_at(std::string_view key) {
    sink.rows_only();
    return Failure{Exit::stopped,
                   "stopped at the halt of loan " + quote_text(key) + ": the book is unchanged"};
  }

  Result<void> in_order(LoanCursor& loans, LoanNotes& notes) {
    while (!out.failed() && loans.next(h)) {
      hooks.set_loan(loans.loan());
      trace = tarvo_trace{};
      entry();
      hooks.throw_bad_value();
      if (hooks.stopped()) return stopped_at(loans.loan().key);
      notes.settings.loan(hooks.reads());
      sink.take(loans.loan(), ConceptTable::instance().take(), h.msp(),
                {trace, h.cmp(), h.cpr(), h.tnm(), loans.loan().balance, hooks.loan_defaults(),
                 hooks.halts().size()});
      if (outcomes) outcomes->take(loans, hooks, h.msp());
      progress.loan_done(++done);
    }
    notes.findings = loans.findings();
    notes.broken = loans.broken();
    return {};
  }

  // The calls on o.jobs threads; their loans back in key order, each as in_order would have
  // left it, its halts answered here and its rows' text made on its thread.
  Result<void> in_parallel(LoanNotes& notes) {
    const RowText text(o.format, period.id, sink.words(), csv, out.money_style());
    ParallelCalls calls({o.book, period, entry, o.jobs, outcomes.has_value(), text, kNamed}, hooks);
    while (!out.failed()) {
      const CalledLoan* c = calls.next();
      if (!c) break;
      hooks.set_loan(c->loan);  // for the halts it met, which are answered here
      HaltFigures figures = halt_figures(c->key, host::ConstRecordView(c->msp), h.cpr());
      figures.extra = c->trace.dias_exc;
      for (const std::string& message : calls.halts(*c)) hooks.halt(message, figures);
      if (c->bad) throw *c->bad;
      if (hooks.stopped()) return stopped_at(c->key);
      sink.take(c->loan, calls.rows(*c), {calls.text(*c), calls.widths(*c)},
                host::ConstRecordView(c->msp),
                {c->trace, host::ConstRecordView(c->cmp), h.cpr(), h.tnm(), c->balance, c->defaults,
                 hooks.halts().size(), c->call_value});
      if (outcomes) outcomes->record(*c->outcome, hooks);
      progress.loan_done(++done);
    }
    notes.findings = calls.findings();
    notes.settings = calls.setting_reads();
    notes.broken = calls.broken();
    return {};
  }
};

Result<void> run(const RunOptions& o, tarvo_entry entry, Output& out, std::FILE* err,
                 std::FILE* in) {
  Result<Db> book = open_book(o.book, !o.dry_run);
  if (!book) return book.failure();
  Db& db = *book;
  out.money_style(book_money_style(db));
  // A script or a host reads CSV and JSON whole: they wait until the run has succeeded.
  if (o.format != Format::table && !is_terminal(out.file())) out.hold();
  tune_for_run(db, o);
  std::optional<Transaction> tx;
  begin_run(db, o, tx);
  const Result<Period> period = load_period(db, o.book, o.period);
  if (!period) return period.failure();
  if (!o.dry_run && period_closed(db, o.period)) return closed_refusal(o);
  const std::string order = order_words(db, o, *period);
  if (!order.empty() && !o.dry_run)
    return bad_input(o.book + ": " + order +
                     ": close it first, then run this period (--dry-run "
                     "looks without writing)");
  if (Result<void> refused = refuse_broken(db, o, *period); !refused) return refused;

  ThreadHost& h = ThreadHost::current();
  const HostGuard guard(h);
  period->load_into(h);
  // The progress line counts the loans it calls: those it can call, less those retired.
  const std::size_t retired = retired_count(db, period->payroll_type, o.period);
  const std::size_t callable = o.progress ? LoanCursor::count(db, period->payroll_type) : 0;
  Progress progress(err, o.progress, printable(o.period), callable - std::min(callable, retired),
                    out.file());
  const ClearGuard clear_guard{out};
  // Rows written to the same terminal as the progress line erase it first.
  if (o.progress && is_terminal(out.file())) out.before_write([&progress] { progress.clear(); });
  BookHooks hooks(db, h, {o.on_halt, out, err, in, progress, o.quiet});
  std::optional<LoanCursor> loans;
  if (o.jobs <= 1) {
    loans.emplace(db, *period);
    loans->tell_findings(kNamed);
  }
  std::optional<LoanOutcomes> outcomes;  // before the sink replaces the period's results
  std::optional<StagedWrites> staged;    // on several threads, until the readers are gone
  if (!o.dry_run && o.jobs > 1) staged.emplace(db);
  StagedWrites* stage = staged ? &*staged : nullptr;
  if (!o.dry_run) outcomes.emplace(db, *period, o.plugin, loans ? &*loans : nullptr, stage);
  // On several threads the rows' text is made on each, which share every word read at once.
  const KeyWords words = o.jobs > 1 ? KeyWords(db) : KeyWords::as_asked(db);
  const CsvStyle csv = csv_of(db, o);
  RunSink sink(out, o.format, *period, o.dry_run ? nullptr : &db, words, stage, csv);
  if (outcomes) outcomes->write_to(*sink.traces());
  AmountWarnings amounts(db, o.period);
  sink.warn_with(amounts);
  sink.summary().retired(retired);

  // The reasons of each call come from its trace, handed over just before the call returns.
  tarvo_trace trace{};
  h.trace = [&trace, &outcomes](const tarvo_trace& t) {
    trace = t;
    if (outcomes) outcomes->trace(t);
  };
  Calls calls{o, entry, h, *period, hooks, sink, outcomes, progress, out, trace, csv};
  LoanNotes notes;
  const Result<void> called = loans ? calls.in_order(*loans, notes) : calls.in_parallel(notes);
  if (!called) return called;
  progress.finish();
  if (staged) staged->publish();  // the calling threads and their connections are gone
  return finish_run(o, db, {sink, hooks, amounts, out, err, order}, notes, outcomes, calls.done,
                    tx);
}

}  // namespace

Result<void> run_period(const RunOptions& opts, tarvo_entry entry, Output& out, std::FILE* err,
                        std::FILE* in) noexcept {
  return guard_book(opts.book, [&] { return run(opts, entry, out, err, in); });
}

}  // namespace tarvo::app

/*
 * Prints a period's stored rows and summary again through RunOutput. show() first checks the book,
 * the period and its current run, so that a failure there comes before any row is printed. It then
 * writes one status line to err and drives the writer in a fixed order: begin(), the rows, end()
 * with the finished summary, and last the flush of the output.
 */
#include "app/month/stored_results.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "app/book/book.h"
#include "app/book/book_locale.h"
#include "app/book/retire_loans.h"
#include "app/book_guard.h"
#include "app/run/amount_warnings.h"
#include "app/run/broken_loans.h"
#include "app/run/current_run.h"
#include "app/run/loan_traces.h"
#include "app/run/period.h"
#include "app/run/repeats.h"
#include "app/run/stored_value.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

Result<void> show(const ResultsOptions& o, Output& out, std::FILE* err) {
  Result<Db> book = open_book(o.book, false);
  if (!book) return book.failure();
  Db& db = *book;
  out.money_style(book_money_style(db));  // the tables show money in the book's way
  const Result<Period> period = load_period(db, o.book, o.period);
  if (!period) return period.failure();

  const std::optional<CurrentRun> run = current_run(db, o.period);
  if (!run) {
    return bad_input(o.book + ": period " + quote_value(o.period) +
                     " has no stored run: `tarvo run` it first (a --dry-run stores nothing)");
  }
  // A close that was reopened does not count, so such a period shows as open. SELECT EXISTS
  // returns one row either way, so step() is not tested.
  Stmt closed(db.get(),
              "SELECT EXISTS (SELECT 1 FROM closes WHERE period = ?1 AND reopened_at IS NULL)");
  closed.bind(1, std::string_view(o.period));
  closed.step();
  // What the run kept of itself: a run of an earlier release, its time (from version 2) and
  // its rows; a run that called no loan, nothing else to keep.
  std::string state = run->run_at.empty() ? "run by an earlier release" : "last run " + run->run_at;
  // Asked before traced, so that a run without calls is not said to have kept no reasons of them.
  if (run->called_none()) {
    state += ", which called no loan";
  } else if (!run->traced) {
    // With no run_at the state already begins "run by an earlier release", so the release is not
    // named twice.
    state += std::string(run->run_at.empty() ? "" : ", by an earlier release") +
             ", which kept no reasons of its calls";
  }
  std::fprintf(err, "tarvo: period %s: %s, %s\n", printable(o.period).c_str(),
               closed.integer(0) ? "closed" : "open", state.c_str());

  const KeyWords words = KeyWords::as_asked(db);
  RunOutput w(out, o.format, words, o.locale_csv ? book_csv_style(db) : CsvStyle{});
  w.begin(period->id, period->payroll_type, period->first_day, period->last_day);
  // A filter not given is bound as null and lets every row pass; with both given, a row must match
  // both.
  Stmt rows(db.get(),
            "SELECT employee, loan, concept, amount FROM results WHERE period = ?1 "
            "AND (?2 IS NULL OR employee = ?2) AND (?3 IS NULL OR loan = ?3) ORDER BY seq");
  rows.bind(1, std::string_view(o.period));
  rows.bind_or_null(2, o.employee);
  rows.bind_or_null(3, o.loan);
  std::size_t shown = 0;
  for (; rows.step(); ++shown) w.row(rows.text(0), rows.text(1), rows.text(2), rows.real(3));
  // Without a stored summary, one is made from the run and the number of rows shown. The lines
  // below use summary untested, so it must be set here.
  std::optional<RunSummary> summary = stored_summary(db, o.period, o.employee, o.loan);
  if (!summary) summary = untraced_summary(db, *run, o.period, o.employee, o.loan, shown);
  // The repeat warning of the run, from the same stored results and outcomes.
  std::optional<Repeats> repeats;
  // Repeats, amount warnings and the retired count speak of the whole period, so they are left out
  // when one employee or loan is asked for. The skipped loans take the filter instead.
  if (!o.employee && !o.loan) repeats = find_repeats(db, o.period, 5);
  if (repeats) summary->repeats(repeats->loans, repeats->first, repeats->closed_period);
  if (!o.employee && !o.loan) summary->amount_warnings(stored_amount_warnings(db, o.period));
  summary->skipped(skipped_loans(db, o.period, period->payroll_type, o.employee, o.loan));
  if (!o.employee && !o.loan) summary->retired(retired_count(db, period->payroll_type, o.period));
  if (!w.end(*summary)) {
    return failure(std::string("cannot hold the table's rows in a temporary file: ") +
                   std::strerror(errno));
  }
  if (w.refusal()) return failure_of("results", *w.refusal());
  // Output is buffered, so a write error may show only here; without this test a cut-off listing
  // would pass as success.
  if (!out.flush()) {
    return failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace

// Being noexcept, this would end the process if an exception got past guard_book().
Result<void> show_results(const ResultsOptions& o, Output& out, std::FILE* err) noexcept {
  return guard_book(o.book, [&] { return show(o, out, err); });
}

}  // namespace tarvo::app

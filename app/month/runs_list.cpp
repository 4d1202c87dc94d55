#include "app/month/runs_list.h"

#include "app/book/book.h"
#include "app/book/book_locale.h"
#include "app/month/run_history.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

// A current run whose loans' rows were dropped since says so: its counts are the run's.
std::string state_of(const RunInfo& r) {
  if (r.replaced_by) return "replaced by " + std::to_string(*r.replaced_by);
  return r.dropped ? "current, " + dropped_words(r.dropped) : "current";
}

// The run of an earlier release has no time: null in JSON, empty in CSV, words in the table.
Cell run_at(const RunInfo& r) {
  return (r.run_at.empty() ? Cell() : Cell(r.run_at)).shown_as(run_time_words(r.run_at));
}

std::vector<ListColumn<RunInfo>> run_columns() {
  return {
      {{"run", Align::text, 3}, [](const RunInfo& r) { return Cell(r.id); }},
      {{"period", Align::text, 19}, [](const RunInfo& r) { return Cell(r.period); }},
      {{"run_at", Align::text, 20}, run_at},
      {{"loans", Align::count, 5}, [](const RunInfo& r) { return Cell(r.loans); }},
      {{"rows", Align::count, 6}, [](const RunInfo& r) { return Cell(r.rows); }},
      {{"halts", Align::count, 5}, [](const RunInfo& r) { return Cell(r.halts); }},
      {{"replaced_by"}, [](const RunInfo& r) { return Cell(r.replaced_by); }, in_machine},
      {{"inputs"}, [](const RunInfo& r) { return Cell(r.inputs); }, in_machine},
      {{"plugin"}, [](const RunInfo& r) { return Cell(r.plugin); }, in_machine},
      {{"state"}, [](const RunInfo& r) { return Cell(state_of(r)); }, in_table},
  };
}

}  // namespace

Result<void> show_runs(const RunsOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  out.money_style(book_money_style(*db));  // the tables show money in the book's way
  const std::vector<RunInfo> all = list_runs(*db, a.period);
  Listing<RunInfo> listing(out, a.format, run_columns());
  for (const RunInfo& r : all) listing.add(r);
  if (!listing.finish()) return table_failure();
  if (listing.format() == Format::table && all.empty()) out.write("(no runs)\n");
  return flush_output(out);
}

}  // namespace tarvo::app

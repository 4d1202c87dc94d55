// tarvo runs BOOK [--period ID]: the history of runs that wrote into the book.
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/month/runs_list.h"

namespace tarvo::app {

namespace {

// period may stay empty, as --period is optional for this command.
struct Args {
  std::string book, period, format = "table";
};

Result<void> runs(const Args& a) {
  RunsOptions o;
  o.book = a.book;
  // Copied without a test, so a missing --period reaches show_runs as an empty string.
  o.period = a.period;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  // The lambda borrows o and out, so both must be declared before this call and outlive it.
  return guard_book(a.book, [&] { return show_runs(o, out); });
}

}  // namespace

void add_runs(Sub& sub, Registry&) {
  sub.examples({"tarvo runs book.db", "tarvo runs book.db --period 2026-01 --format json"});
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--period", a->period, "only the runs of this period");
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  // Holds its own copy of the pointer, which keeps the parsed values alive once add_runs has
  // returned.
  sub.action([a] { return runs(*a); });
}

}  // namespace tarvo::app

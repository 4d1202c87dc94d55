// tarvo diff BOOK --period ID: what the period's last run changed against the run it replaced.
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/month/run_diff.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, period, format = "table";
};

Result<void> diff(const Args& a) {
  DiffOptions o;
  o.book = a.book;
  o.period = a.period;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  return guard_book(a.book, [&] { return show_diff(o, out); });
}

}  // namespace

void add_diff(Sub& sub, Registry&) {
  sub.examples({"tarvo diff book.db --period 2026-01"});
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--period", a->period, "the period's id").required();
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  sub.action([a] { return diff(*a); });
}

}  // namespace tarvo::app

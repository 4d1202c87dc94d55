// tarvo periods BOOK [--format F]: the book's periods with their state and last run
// (app/month/periods_list.h).
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/month/periods_list.h"

namespace tarvo::app {

namespace {

// Holds the parsed command line. format starts as "table", so leaving out --format selects the
// table without a separate check.
struct Args {
  std::string book, format = "table";
};

Result<void> periods(const Registry& r, const Args& a) {
  r.detail("book " + a.book + " (read only)");
  PeriodsOptions o;
  o.book = a.book;
  // Any text other than "csv" or "json" becomes the table, so a new format has to be added both
  // here and to the one_of list in add_periods.
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  return guard_book(a.book, [&] { return show_periods(o, out); });
}

}  // namespace

void add_periods(Sub& sub, Registry& r) {
  // Shared, since the action runs after add_periods has returned and its copy of the pointer keeps
  // the option targets alive.
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  sub.examples({"tarvo periods book.db", "tarvo periods book.db --format json"});
  sub.action([&r, a] { return periods(r, *a); });
}

}  // namespace tarvo::app

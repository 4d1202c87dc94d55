// tarvo log BOOK [--loan K] [--since DATE] [-v]: what the commands that change the inputs
// changed, one change set each.
#include "app/book/change_list.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, loan, since, format = "table";
  bool verbose = false;
};

Result<void> show_log(const Args& a) {
  ChangeLogOptions o;
  o.book = a.book;
  if (!a.loan.empty()) o.loan = a.loan;
  if (!a.since.empty()) o.since = a.since;
  o.verbose = a.verbose;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  return guard_book(a.book, [&] { return show_change_log(o, out); });
}

}  // namespace

void add_log(Sub& sub, Registry& r) {
  sub.examples({"tarvo log book.db", "tarvo log book.db --loan PR-0001 -v",
                "tarvo log book.db --since 2026-01-01"});
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--loan", a->loan, "only the change sets that changed this loan's rows");
  sub.option("--since", a->since, "only the change sets written on this day (YYYY-MM-DD) or later");
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  sub.action([&r, a] {
    a->verbose = r.verbosity == Verbosity::verbose;  // tarvo -v log: each row, before and after
    return show_log(*a);
  });
}

}  // namespace tarvo::app

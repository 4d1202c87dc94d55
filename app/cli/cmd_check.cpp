// tarvo check BOOK [--format table|csv|json]: what the book holds that is accepted but silently
// changes the money. Exit 0 when it finds nothing, 2 when it finds something; it writes
// nothing into the book. The keys without the office's words for them (an employee without a
// name, a concept without a description) are listed as information, which no exit counts.
#include "app/book/check_list.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, format = "table";
};

Result<void> check(const Args& a) {
  CheckListOptions o;
  o.book = a.book;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  return guard_book(a.book, [&] { return show_check(o, out); });
}

}  // namespace

void add_check(Sub& sub, Registry&) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  sub.examples({"tarvo check book.db", "tarvo check book.db --format json"});
  sub.action([a] { return check(*a); });
}

}  // namespace tarvo::app

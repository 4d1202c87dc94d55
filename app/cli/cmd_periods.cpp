// tarvo periods BOOK [--format F]: the book's periods with their state and last run
// (app/month/periods_list.h).
#include "app/cli/commands.h"
#include "app/month/periods_list.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, format = "table";
};

Result<void> periods(const Registry& r, const Args& a) {
  r.detail("book " + a.book + " (read only)");
  PeriodsOptions o;
  o.book = a.book;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  return show_periods(o, out);
}

}  // namespace

void add_periods(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand("periods", "list the periods of a book");
  auto a = std::make_shared<Args>();
  sub->add_option("BOOK", a->book, "the book")->required();
  sub->add_option("--format", a->format, "table (default), csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  examples(sub, {"tarvo periods book.db", "tarvo periods book.db --format json"});
  sub->callback([&r, a] { r.action = [&r, a] { return periods(r, *a); }; });
}

}  // namespace tarvo::app

// tarvo summary BOOK [--from P] [--to P] [--by K] [--include-open] [--format F]: what the
// current runs of a range of periods posted, for accounting (app/month/period_summary.h).
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/month/period_summary.h"

namespace tarvo::app {

namespace {

// Bound by reference in add_summary and read only when the action runs. The defaults are the words
// for a command line without --by or --format, and they must stay among the words one_of() lists
// there.
struct Args {
  std::string book, from, to, by = "period", format = "table";
  bool include_open = false;
};

Result<void> summary(const Registry& r, const Args& a) {
  r.detail("book " + a.book + " (read only)");
  SummaryOptions o;
  o.book = a.book;
  // Assigned only when something was typed, so a bound left out keeps whatever SummaryOptions
  // starts with instead of becoming an empty period.
  if (!a.from.empty()) o.from = a.from;
  if (!a.to.empty()) o.to = a.to;
  // The typed word is matched exactly, and whatever is not named here falls to period. A word
  // added to one_of() for --by without a branch here would be accepted and then quietly summed by
  // period.
  o.by = a.by == "concept"        ? SummaryBy::concept_code
         : a.by == "payroll-type" ? SummaryBy::payroll_type
         : a.by == "employee"     ? SummaryBy::employee
                                  : SummaryBy::period;
  o.include_open = a.include_open;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  // The lambda borrows o, out and r from this call, so it must not be kept beyond it.
  return guard_book(a.book, [&] { return show_summary(o, out, stderr, r.quiet()); });
}

}  // namespace

void add_summary(Sub& sub, Registry& r) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--from", a->from,
             "the periods that end on or after this period's first day (default: all)");
  sub.option("--to", a->to, "the periods that end on or before this period's last day");
  sub.option("--by", a->by, "one line per period (default), concept, payroll-type or employee")
      .one_of({"period", "concept", "payroll-type", "employee"});
  sub.flag("--include-open", a->include_open,
           "also the open periods that have a run, marked open (default: closed periods only)");
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  sub.examples({"tarvo summary book.db --from 2026-01 --to 2026-03",
                "tarvo summary book.db --by concept --include-open --format csv"});
  // Captures a by value, so the parsed arguments last as long as the action, and r by reference,
  // so the Registry has to outlive the parse and the run.
  sub.action([&r, a] { return summary(r, *a); });
}

}  // namespace tarvo::app

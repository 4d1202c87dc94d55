// tarvo results BOOK --period ID: the stored rows of the period's last run, as it printed them.
#include "app/cli/commands.h"
#include "app/month/stored_results.h"

namespace tarvo::app {

namespace {

// The empty string stands for "not given" in period, employee and loan; results tests for it
// before using them.
struct Args {
  std::string book, period, format = "table", employee, loan;
  bool locale_csv = false;
};

Result<void> results(const Args& a) {
  // --period is not marked required in add_results, so its absence gets this far and the answer
  // can depend on the filters: with only --loan PR-0001 given, the call is
  // period_missing("PR-0001", "").
  if (a.period.empty()) return period_missing(a.loan, a.employee);
  ResultsOptions o;
  o.book = a.book;
  o.period = a.period;
  // The filter is assigned only when there is text, so an option left out stays unset in o and is
  // not passed on as a search for an empty key. An explicit empty value counts as left out too.
  if (!a.employee.empty()) o.employee = a.employee;
  if (!a.loan.empty()) o.loan = a.loan;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  // Passed on whatever the format is; nothing here refuses --locale-csv together with table or
  // json.
  o.locale_csv = a.locale_csv;
  Output out(stdout);
  return show_results(o, out, stderr);
}

}  // namespace

void add_results(Sub& sub, Registry&) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--period", a->period, "the period's id (required; across periods: statement)");
  sub.option("--employee", a->employee, "only this employee's rows");
  sub.option("--loan", a->loan, "only this loan's rows");
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  sub.flag("--locale-csv", a->locale_csv,
           "the CSV in the book's locale (tarvo.csv_delimiter, tarvo.decimal_mark, "
           "tarvo.encoding) for a spreadsheet; without it a comma, a point and UTF-8, for scripts");
  sub.examples({"tarvo results book.db --period 2026-01",
                "tarvo results book.db --period 2026-01 --employee E-06 --format csv",
                "tarvo results book.db --period 2026-01 --format csv --locale-csv > 2026-01.csv"});
  sub.action([a] { return results(*a); });
}

}  // namespace tarvo::app

// tarvo results BOOK --period ID: the stored rows of the period's last run, as it printed them.
#include "app/cli/commands.h"
#include "app/month/stored_results.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, period, format = "table", employee, loan;
};

Result<void> results(const Args& a) {
  ResultsOptions o;
  o.book = a.book;
  o.period = a.period;
  if (!a.employee.empty()) o.employee = a.employee;
  if (!a.loan.empty()) o.loan = a.loan;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  return show_results(o, out, stderr);
}

}  // namespace

void add_results(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand(
      "results", "show the stored rows of a period's last run, as the run printed them");
  auto a = std::make_shared<Args>();
  sub->add_option("BOOK", a->book, "the book")->required();
  sub->add_option("--period", a->period, "the period's id")->required();
  sub->add_option("--employee", a->employee, "only this employee's rows");
  sub->add_option("--loan", a->loan, "only this loan's rows");
  sub->add_option("--format", a->format, "table (default), csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  examples(sub, {"tarvo results book.db --period 2026-01",
                 "tarvo results book.db --period 2026-01 --employee E-06 --format csv"});
  sub->callback([&r, a] { r.action = [a] { return results(*a); }; });
}

}  // namespace tarvo::app

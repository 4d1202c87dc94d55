// tarvo statement BOOK --loan KEY | --employee E [--from P] [--to P] [--format F]: a loan or
// an employee's loans across the periods of their payroll type (app/month/loan_statement.h).
#include "app/cli/commands.h"
#include "app/cli/suggest.h"
#include "app/month/loan_statement.h"

namespace tarvo::app {

namespace {

// The parser fills these fields through references, after add_statement has returned. An option
// left out leaves its string empty, which the code below reads as not given; format starts at
// "table" so that it always holds a usable word.
struct Args {
  std::string book, loan, employee, from, to, format = "table";
};

std::optional<std::string> given(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

Result<void> statement(const Registry& r, const Args& a) {
  // Equal emptiness means neither or both were given, so one test refuses both mistakes. Inside,
  // an empty loan can only mean that the employee is empty too, which picks the message.
  if (a.loan.empty() == a.employee.empty()) {
    return bad_input(a.loan.empty()
                         ? "name the loan with --loan KEY, or the employee with --employee E"
                         : "--loan and --employee cannot go together");
  }
  r.detail("book " + a.book + " (read only)");
  StatementOptions o;
  o.book = a.book;
  o.loan = given(a.loan);
  o.employee = given(a.employee);
  o.from = given(a.from);
  o.to = given(a.to);
  // one_of() in add_statement lets only three words through, so the last branch stands for
  // "table"; a new format word needs its own branch here.
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  o.meant = meant_key;
  Output out(stdout);
  return show_statement(o, out);
}

}  // namespace

void add_statement(Sub& sub, Registry& r) {
  // Shared, because the action runs once this function is gone: the lambda's copy keeps the struct
  // alive.
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--loan", a->loan, "the loan's key");
  sub.option("--employee", a->employee, "the employee: each of their loans in turn, by key");
  sub.option("--from", a->from, "from this period's first day (default: the first period)");
  sub.option("--to", a->to, "to this period's last day (default: the last period)");
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  sub.examples({"tarvo statement book.db --loan PR-0001",
                "tarvo statement book.db --employee E-06 --from 2026-01 --to 2026-03",
                "tarvo statement book.db --loan PR-0001 --format json"});
  sub.action([&r, a] { return statement(r, *a); });
}

}  // namespace tarvo::app

// tarvo explain BOOK --period ID --loan KEY: why the loan got what it got in the period's run,
// or, with --dry-run, in a fresh call on the book as it is now.
#include "app/cli/commands.h"
#include "app/explain/explanation.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, period, format = "text";
  std::vector<std::string> loans;
  bool all = false, dry_run = false;
};

Result<void> explain_loans(const Registry& r, const Args& a) {
  // The period is checked here and not declared required in add_explain, so that its absence gets
  // the message of period_missing, which is passed the first loan named, if there is one.
  if (a.period.empty()) return period_missing(a.loans.empty() ? "" : a.loans.front(), "");
  // True when both or neither are given: --all with a loan compares true with true, and neither
  // compares false with false. Exactly one of the two passes.
  if (a.all == !a.loans.empty()) {
    return bad_input(a.all ? "--all and --loan cannot go together"
                           : "name the loan to explain with --loan KEY, or give --all");
  }
  // The braces fill ExplainOptions by position, so these values must follow the order of its
  // fields.
  ExplainOptions o{a.book, a.period, a.loans, a.all, a.format == "json", a.dry_run, nullptr};
  // The plug-in is looked up only for a fresh call; explaining a stored run does not fail here for
  // want of one.
  if (a.dry_run) {
    const Result<const Plugin*> p = plugin(r);
    if (!p) return p.failure();
    o.entry = (*p)->entry;
  }
  r.detail(std::string("book ") + a.book + " (read only), period " + a.period +
           (a.dry_run ? ", a fresh call of the plug-in" : ", from its stored run"));
  Output out(stdout);
  return explain(o, out);
}

}  // namespace

void add_explain(Sub& sub, Registry& r) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--period", a->period, "the period's id (required; across periods: statement)");
  sub.option("--loan", a->loans, "the loan's key (repeatable: each in turn)").one_value_each();
  sub.flag("--all", a->all, "every loan of the period, in the run's order");
  sub.option("--format", a->format,
             "text (default) or json (one object; an array for --all or several --loan)")
      .one_of({"text", "json"});
  sub.flag("--dry-run", a->dry_run,
           "call the plug-in now on the book as it is, instead of reading the stored run; "
           "nothing is written");
  sub.examples({"tarvo explain book.db --period 2026-01 --loan PR-0001",
                "tarvo explain book.db --period 2026-01 --loan PR-0001 --format json",
                "tarvo explain book.db --period 2026-01 --loan PR-0001 --dry-run",
                "tarvo explain book.db --period 2026-01 --all --format json"});
  sub.action([&r, a] { return explain_loans(r, *a); });
}

}  // namespace tarvo::app

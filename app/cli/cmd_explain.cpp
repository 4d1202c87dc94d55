// tarvo explain BOOK --period ID --loan KEY: why the loan got what it got in the period's run.
#include "app/cli/commands.h"
#include "app/explanation.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, period, loan, format = "text";
};

}  // namespace

void add_explain(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand(
      "explain", "say why a loan got what it got in a period's stored run, with the figures");
  auto a = std::make_shared<Args>();
  sub->add_option("BOOK", a->book, "the book")->required();
  sub->add_option("--period", a->period, "the period's id")->required();
  sub->add_option("--loan", a->loan, "the loan's key")->required();
  sub->add_option("--format", a->format, "text (default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  examples(sub, {"tarvo explain book.db --period 2026-01 --loan PR-0001",
                 "tarvo explain book.db --period 2026-01 --loan PR-0001 --format json"});
  sub->callback([&r, a] {
    r.action = [a] {
      ExplainOptions o{a->book, a->period, a->loan, a->format == "json"};
      Output out(stdout);
      return explain(o, out);
    };
  });
}

}  // namespace tarvo::app

// tarvo template TABLE [--output FILE [--force]]: the header line of a table's CSV file and one
// example row, what `tarvo import` accepts for it. The templates of all the tables, imported in the
// order of `tarvo schema`, make a small book that runs.
#include "app/book/table_docs.h"
#include "app/cli/commands.h"

namespace tarvo::app {

namespace {

Result<void> print_template(const std::string& name, const OutputTarget& target) {
  const Result<std::string> text = csv_template(name);
  if (!text) return text.failure();
  return write_output(target, [&](Output& out) -> Result<void> {
    out.write(*text);
    return {};
  });
}

}  // namespace

void add_template(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand(
      "template", "print a table's CSV header line and an example row, as import reads them");
  auto name = std::make_shared<std::string>();
  auto target = std::make_shared<OutputTarget>();
  sub->add_option("TABLE", *name, "the table (see tarvo schema)")->required();
  add_output_options(sub, *target, "the CSV file to write");
  examples(sub, {"tarvo template loans --output loans.csv", "tarvo template schedule"});
  sub->callback(
      [&r, name, target] { r.action = [name, target] { return print_template(*name, *target); }; });
}

}  // namespace tarvo::app

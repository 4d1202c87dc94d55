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

void add_template(Sub& sub, Registry&) {
  auto name = std::make_shared<std::string>();
  auto target = std::make_shared<OutputTarget>();
  sub.option("TABLE", *name, "the table (see tarvo schema)").required();
  sub.output_options(*target, "the CSV file to write");
  sub.examples({"tarvo template loans --output loans.csv", "tarvo template schedule"});
  sub.action([name, target] { return print_template(*name, *target); });
}

}  // namespace tarvo::app

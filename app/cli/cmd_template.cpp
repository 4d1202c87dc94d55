// tarvo template TABLE: the header line of a table's CSV file and one example row, what
// `tarvo import` accepts for it. The templates of all the tables, imported in the order of
// `tarvo schema`, make a small book that runs.
#include "app/book/book.h"
#include "app/cli/commands.h"
#include "app/output.h"
#include "app/quote_value.h"

namespace tarvo::app {

namespace {

Result<void> print_template(const std::string& name) {
  const TableDef* t = find_table(name);
  if (!t)
    return bad_input("unknown table " + quote_value(name) + " (tables: " + table_names() + ")");
  std::string header, example;
  for (const Column& c : t->columns) {
    header += (header.empty() ? "" : ",") + std::string(c.name);
    example += (&c == t->columns.data() ? "" : ",") +
               (c.type == ColumnType::text ? csv_field(c.example) : std::string(c.example));
  }
  Output out(stdout);
  out.write(header + "\n" + example + "\n");
  return flush_output(out);
}

}  // namespace

void add_template(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand(
      "template", "print a table's CSV header line and an example row, as import reads them");
  auto name = std::make_shared<std::string>();
  sub->add_option("TABLE", *name, "the table (see tarvo schema)")->required();
  examples(sub, {"tarvo template loans > loans.csv", "tarvo template schedule"});
  sub->callback([&r, name] { r.action = [name] { return print_template(*name); }; });
}

}  // namespace tarvo::app

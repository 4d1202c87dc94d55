// tarvo schema [TABLE]: the columns of the tables that `tarvo import` loads, in the order in
// which they can be loaded: each column's type, limit, whether it is required, and what it
// means.
#include "app/book/table_docs.h"
#include "app/cli/commands.h"

namespace tarvo::app {

namespace {

Result<void> schema(const std::string& name) {
  Output out(stdout);
  return show_schema(name, out);
}

}  // namespace

void add_schema(Sub& sub, Registry&) {
  auto name = std::make_shared<std::string>();
  sub.option("TABLE", *name, "one table (default: all, in the order they are loaded)");
  sub.examples({"tarvo schema", "tarvo schema loans"});
  sub.action([name] { return schema(*name); });
}

}  // namespace tarvo::app

// tarvo init BOOK: a new, empty loan book.
#include "app/book/book.h"
#include "app/cli/commands.h"
#include "app/printable.h"

namespace tarvo::app {

namespace {

Result<void> init(const std::string& path) {
  try {
    create_book(path);
  } catch (const DbError& e) {
    return bad_input(path + ": cannot create the book: " + e.what());
  }
  std::printf("created book %s\n", printable(path).c_str());
  return {};
}

}  // namespace

void add_init(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand("init", "create an empty loan book");
  auto path = std::make_shared<std::string>();
  sub->add_option("BOOK", *path, "the book file to create (must not exist)")->required();
  sub->callback([&r, path] { r.action = [path] { return init(*path); }; });
}

}  // namespace tarvo::app

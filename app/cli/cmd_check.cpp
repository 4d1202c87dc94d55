// tarvo check BOOK [--format table|json]: what the book holds that is accepted but silently
// changes the money. Exit 0 when it finds nothing, 2 when it finds something; it writes
// nothing into the book.
#include "app/book/book.h"
#include "app/book/book_check.h"
#include "app/cli/commands.h"
#include "app/show/output.h"
#include "app/show/printable.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, format = "table";
};

Result<void> check(const Args& a) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  std::vector<Finding> found;
  try {
    found = check_book(*db);
  } catch (const DbError& e) {
    // A file too damaged to be read through is itself the finding.
    found.push_back({"integrity", "(file)", "", e.what(),
                     "the book's file is damaged: what a run reads from it may be wrong or "
                     "missing"});
  }
  Output out(stdout);
  if (a.format == "json") {
    Json list = Json::array();
    for (const Finding& f : found) {
      list.push_back({{"kind", f.kind},
                      {"table", f.table},
                      {"key", f.key},
                      {"problem", f.problem},
                      {"effect", f.effect}});
    }
    out.write(dump_json(Json{{"book", a.book}, {"findings", list}}, 2) + "\n");
  } else if (found.empty()) {
    out.write("no findings in " + printable(a.book) + "\n");
  } else {
    for (const Finding& f : found) {
      out.write(printable(f.table) + (f.key.empty() ? "" : " " + printable(f.key)) + "\n");
      out.write("  wrong: " + printable(f.problem) + "\n");
      out.write("  money: " + printable(f.effect) + "\n");
    }
  }
  if (Result<void> flushed = flush_output(out); !flushed) return flushed;
  if (found.empty()) return {};
  return bad_input(a.book + ": " + std::to_string(found.size()) +
                   (found.size() == 1 ? " finding" : " findings"));
}

}  // namespace

void add_check(CLI::App& app, Registry& r) {
  auto* sub =
      app.add_subcommand("check",
                         "find what a book holds that is accepted but silently changes the money "
                         "(exit 2 when anything is found)");
  auto a = std::make_shared<Args>();
  sub->add_option("BOOK", a->book, "the book")->required();
  sub->add_option("--format", a->format, "table (default) or json")
      ->check(CLI::IsMember({"table", "json"}));
  examples(sub, {"tarvo check book.db", "tarvo check book.db --format json"});
  sub->callback([&r, a] { r.action = [a] { return check(*a); }; });
}

}  // namespace tarvo::app

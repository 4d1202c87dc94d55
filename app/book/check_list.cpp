#include "app/book/check_list.h"

#include "app/book/book.h"
#include "app/book/book_check.h"
#include "app/show/printable.h"

namespace tarvo::app {

Result<void> show_check(const CheckListOptions& a, Output& out) {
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
  if (a.format == Format::json) {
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

}  // namespace tarvo::app

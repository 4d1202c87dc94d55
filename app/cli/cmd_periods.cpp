// tarvo periods BOOK: the book's periods, by id.
#include "app/book/book.h"
#include "app/cli/commands.h"
#include "app/output.h"
#include "app/printable.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, format = "table";
};

Result<void> periods(const Args& a) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  Output out(stdout);
  try {
    Stmt q(db->get(), "SELECT id, first_day, last_day, payroll_type FROM periods ORDER BY id");
    Json all = Json::array();
    if (a.format == "table") {
      out.write("id                   first_day   last_day    payroll_type\n");
    } else if (a.format == "csv") {
      out.write("id,first_day,last_day,payroll_type\n");
    }
    while (q.step()) {
      const std::string id(q.text(0)), first(q.text(1)), last(q.text(2)), type(q.text(3));
      if (a.format == "table") {
        std::string line = printable(id);
        line.append(line.size() < 21 ? 21 - line.size() : 1, ' ');
        line += printable(first) + "  " + printable(last) + "  " + printable(type) + "\n";
        out.write(line);
      } else if (a.format == "csv") {
        out.write(csv_field(id) + "," + csv_field(first) + "," + csv_field(last) + "," +
                  csv_field(type) + "\n");
      } else {
        all.push_back(
            {{"id", id}, {"first_day", first}, {"last_day", last}, {"payroll_type", type}});
      }
    }
    if (a.format == "json") out.write(dump_json(all, 2) + "\n");
  } catch (const DbError& e) {
    return failure(a.book + ": " + e.what());
  }
  return flush_output(out);
}

}  // namespace

void add_periods(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand("periods", "list the periods of a book");
  auto a = std::make_shared<Args>();
  sub->add_option("BOOK", a->book, "the book")->required();
  sub->add_option("--format", a->format, "table (default), csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  examples(sub, {"tarvo periods book.db", "tarvo periods book.db --format json"});
  sub->callback([&r, a] { r.action = [a] { return periods(*a); }; });
}

}  // namespace tarvo::app

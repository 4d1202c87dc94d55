// tarvo periods BOOK: the book's periods, by id. The table form also shows, for a person,
// the rows of each period's last run and their total, exact to the cent (app/money.h); the
// CSV stays the periods table itself, so that it imports into another book.
#include <cerrno>
#include <cstring>
#include <map>

#include "app/book/book.h"
#include "app/cli/commands.h"
#include "app/money.h"
#include "app/output.h"
#include "app/printable.h"
#include "app/table.h"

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
    Table table({{"id", Align::text},
                 {"first_day", Align::text},
                 {"last_day", Align::text},
                 {"payroll_type", Align::text},
                 {"rows", Align::count},
                 {"amount", Align::money}});
    struct Posted {
      std::size_t rows = 0;
      ExactSum amount;
    };
    std::map<std::string, Posted> posted;
    if (a.format == "table") {
      Stmt r(db->get(), "SELECT period, amount FROM results");
      while (r.step()) {
        Posted& p = posted[std::string(r.text(0))];
        ++p.rows;
        p.amount.add(r.real(1));
      }
    } else if (a.format == "csv") {
      out.write("id,first_day,last_day,payroll_type\n");
    }
    while (q.step()) {
      const std::string id(q.text(0)), first(q.text(1)), last(q.text(2)), type(q.text(3));
      if (a.format == "table") {
        const auto p = posted.find(id);
        table.add({printable(id), printable(first), printable(last), printable(type),
                   p == posted.end() ? "-" : std::to_string(p->second.rows),
                   p == posted.end() ? "-" : format_money(p->second.amount)});
      } else if (a.format == "csv") {
        out.write(csv_field(id) + "," + csv_field(first) + "," + csv_field(last) + "," +
                  csv_field(type) + "\n");
      } else {
        all.push_back(
            {{"id", id}, {"first_day", first}, {"last_day", last}, {"payroll_type", type}});
      }
    }
    if (a.format == "json") out.write(dump_json(all, 2) + "\n");
    if (a.format == "table") {
      if (!table.write(out)) {
        return failure(std::string("cannot hold the table's rows in a temporary file: ") +
                       std::strerror(errno));
      }
      if (!posted.empty()) out.write(std::string(kTableNote) + "\n");
    }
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

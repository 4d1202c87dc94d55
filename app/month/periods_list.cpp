#include "app/month/periods_list.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "app/book/book.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

// The table form's columns: the period, its state and last run, and what that run posted.
Table periods_table() {
  return Table({{"id", Align::text},
                {"first_day", Align::text},
                {"last_day", Align::text},
                {"payroll_type", Align::text},
                {"state", Align::text},
                {"last_run", Align::text},
                {"closed_at", Align::text},
                {"loans", Align::count},
                {"rows", Align::count},
                {"amount", Align::money}});
}

// The rows a period's last run posted and their exact total.
struct Posted {
  std::size_t rows = 0;
  ExactSum amount;
};

// Per period, the results that stand for it (those of its last run: a run replaces the ones
// before it).
std::map<std::string, Posted> posted_by_period(Db& db) {
  std::map<std::string, Posted> posted;
  Stmt r(db.get(), "SELECT period, amount FROM results");
  while (r.step()) {
    Posted& p = posted[std::string(r.text(0))];
    ++p.rows;
    p.amount.add(r.real(1));
  }
  return posted;
}

}  // namespace

Result<void> show_periods(const PeriodsOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  try {
    // A period is closed while a close of it stands; its last run is the one not replaced.
    Stmt q(db->get(),
           "SELECT p.id, p.first_day, p.last_day, p.payroll_type, "
           "CASE WHEN c.id IS NULL THEN 'open' ELSE 'closed' END, r.run_at, c.closed_at, "
           "r.loans, r.rows FROM periods p "
           "LEFT JOIN runs r ON r.period = p.id AND r.replaced_by IS NULL "
           "LEFT JOIN closes c ON c.period = p.id AND c.reopened_at IS NULL ORDER BY p.id");
    auto text_or = [&](int col, const char* none) {
      return q.is_null(col) ? std::string(none) : std::string(q.text(col));
    };
    auto or_null = [&](int col) {
      if (q.is_null(col)) return Json(nullptr);
      return sqlite3_column_type(q.get(), col) == SQLITE_INTEGER ? Json(q.integer(col))
                                                                 : Json(std::string(q.text(col)));
    };
    Json all = Json::array();
    Table table = periods_table();
    std::map<std::string, Posted> posted;
    if (a.format == Format::table) {
      posted = posted_by_period(*db);
    } else if (a.format == Format::csv) {
      out.write("id,first_day,last_day,payroll_type\n");
    }
    while (q.step()) {
      const std::string id(q.text(0)), first(q.text(1)), last(q.text(2)), type(q.text(3));
      if (a.format == Format::table) {
        const auto p = posted.find(id);
        table.add({printable(id), printable(first), printable(last), printable(type),
                   std::string(q.text(4)), text_or(5, "-"), text_or(6, "-"), text_or(7, "-"),
                   p == posted.end() ? "-" : std::to_string(p->second.rows),
                   p == posted.end() ? "-" : format_money(p->second.amount)});
      } else if (a.format == Format::csv) {
        out.write(csv_field(id) + "," + csv_field(first) + "," + csv_field(last) + "," +
                  csv_field(type) + "\n");
      } else {
        all.push_back({{"id", id},
                       {"first_day", first},
                       {"last_day", last},
                       {"payroll_type", type},
                       {"state", std::string(q.text(4))},
                       {"last_run", or_null(5)},
                       {"closed_at", or_null(6)},
                       {"loans", or_null(7)},
                       {"rows", or_null(8)}});
      }
    }
    if (a.format == Format::json) out.write(dump_json(all, 2) + "\n");
    if (a.format == Format::table) {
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

}  // namespace tarvo::app

#include "app/month/periods_list.h"

#include <cstdint>
#include <map>

#include "app/book/book.h"
#include "app/book/book_locale.h"
#include "app/month/run_history.h"
#include "app/show/money.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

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

// A period as the listing reads it: its row, its state, and its last run's, if any.
struct PeriodRow {
  std::string id, first_day, last_day, payroll_type, state;
  Cell last_run, closed_at, loans, rows;
  std::int64_t dropped = 0;        // of its last run's loans, those whose rows were dropped since
  const Posted* posted = nullptr;  // the table form's: what its last run posted
};

// A column of the query as it is stored: none, a whole number, or a text.
Cell stored(Stmt& q, int col) {
  if (q.is_null(col)) return {};
  if (sqlite3_column_type(q.get(), col) == SQLITE_INTEGER) return Cell(q.integer(col));
  return Cell(q.text(col));
}

// The CSV is the periods table itself, so that it imports into another book; the JSON adds
// the period's state and last run; the table adds, for a person, what that run posted.
std::vector<ListColumn<PeriodRow>> period_columns() {
  auto posted = [](auto part) {
    return [part](const PeriodRow& p) { return p.posted ? part(*p.posted) : Cell(); };
  };
  const unsigned not_csv = in_table | in_json;
  return {
      {{"id"}, [](const PeriodRow& p) { return Cell(p.id); }},
      {{"first_day"}, [](const PeriodRow& p) { return Cell(p.first_day); }},
      {{"last_day"}, [](const PeriodRow& p) { return Cell(p.last_day); }},
      {{"payroll_type"}, [](const PeriodRow& p) { return Cell(p.payroll_type); }},
      // A period whose last run lost rows since (a loan deleted, renamed or retired) is to
      // be run again: its loans are the run's, its rows and amount what stands now.
      {{"state"},
       [](const PeriodRow& p) {
         if (p.dropped == 0) return Cell(p.state);
         return Cell(p.state).shown_as(p.state + ", " + dropped_words(p.dropped));
       },
       not_csv},
      {{"last_run"}, [](const PeriodRow& p) { return p.last_run; }, not_csv, "-"},
      {{"closed_at"}, [](const PeriodRow& p) { return p.closed_at; }, not_csv, "-"},
      {{"loans", Align::count}, [](const PeriodRow& p) { return p.loans; }, not_csv, "-"},
      // The run's own count of its rows, and the rows that stand in results for the period,
      // which the amount totals; the same but for an earlier release's rows, which no run
      // counted.
      {{"rows", Align::count}, [](const PeriodRow& p) { return p.rows; }, in_json},
      {{"rows", Align::count},
       posted([](const Posted& x) { return Cell(static_cast<std::int64_t>(x.rows)); }),
       in_table,
       "-"},
      {{"amount", Align::money},
       posted([](const Posted& x) { return Cell().shown_as(format_money(x.amount)); }),
       in_table,
       "-"},
  };
}

}  // namespace

Result<void> show_periods(const PeriodsOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  out.money_style(book_money_style(*db));  // the tables show money in the book's way
  // A period is closed while a close of it stands; its last run is the one not replaced.
  Stmt q(db->get(),
         "SELECT p.id, p.first_day, p.last_day, p.payroll_type, "
         "CASE WHEN c.id IS NULL THEN 'open' ELSE 'closed' END, r.run_at, c.closed_at, "
         "r.loans, r.rows, CASE WHEN r.id IS NULL THEN 0 ELSE " +
             std::string(kDroppedLoans) +
             " END FROM periods p "
             "LEFT JOIN runs r ON r.period = p.id AND r.replaced_by IS NULL "
             "LEFT JOIN closes c ON c.period = p.id AND c.reopened_at IS NULL ORDER BY p.id");
  Listing<PeriodRow> listing(out, a.format, period_columns());
  std::map<std::string, Posted> posted;
  if (listing.format() == Format::table) posted = posted_by_period(*db);
  while (q.step()) {
    PeriodRow p{std::string(q.text(0)), std::string(q.text(1)),
                std::string(q.text(2)), std::string(q.text(3)),
                std::string(q.text(4)), stored(q, 5),
                stored(q, 6),           stored(q, 7),
                stored(q, 8),           q.integer(9)};
    const auto it = posted.find(p.id);
    if (it != posted.end()) p.posted = &it->second;
    listing.add(p);
  }
  if (!listing.finish()) return table_failure();
  if (listing.format() == Format::table && !posted.empty()) {
    out.write(std::string(kTableNote) + "\n");
  }
  return flush_output(out);
}

}  // namespace tarvo::app

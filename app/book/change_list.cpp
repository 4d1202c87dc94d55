#include "app/book/change_list.h"

#include "app/book/book.h"
#include "app/show/quote_value.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

struct SetRow {
  std::int64_t id = 0, rows = 0;
  std::string at, command, summary;
};

struct ChangedRow {
  std::int64_t set = 0, seq = 0;
  std::string command, table, key;
  std::optional<std::string> before, after;
};

std::vector<ListColumn<SetRow>> set_columns() {
  return {
      {{"set", Align::count}, [](const SetRow& r) { return Cell(r.id); }},
      {{"at", Align::text, 20}, [](const SetRow& r) { return Cell(r.at); }},
      {{"command", Align::text, 7}, [](const SetRow& r) { return Cell(r.command); }},
      {{"rows", Align::count}, [](const SetRow& r) { return Cell(r.rows); }},
      {{"summary"}, [](const SetRow& r) { return Cell(r.summary); }},
  };
}

std::vector<ListColumn<ChangedRow>> row_columns() {
  return {
      {{"set", Align::count}, [](const ChangedRow& r) { return Cell(r.set); }},
      {{"seq", Align::count}, [](const ChangedRow& r) { return Cell(r.seq); }},
      {{"command", Align::text, 7}, [](const ChangedRow& r) { return Cell(r.command); }},
      {{"table", Align::text, 8}, [](const ChangedRow& r) { return Cell(r.table); }},
      {{"key", Align::text, 10}, [](const ChangedRow& r) { return Cell(r.key); }},
      {{"before", Align::text, 6}, [](const ChangedRow& r) { return Cell(r.before); }},
      {{"after"}, [](const ChangedRow& r) { return Cell(r.after); }},
  };
}

// The sets (or their rows) that pass the filters, in the order they were written.
constexpr const char* kSetsSql =
    "SELECT s.id, s.at, s.command, s.summary, "
    "  CASE WHEN ?1 IS NULL THEN s.rows ELSE "
    "    (SELECT count(*) FROM changed_rows c WHERE c.change_set = s.id AND c.loan = ?1) END "
    "FROM change_sets s WHERE (?2 IS NULL OR s.at >= ?2) AND (?1 IS NULL OR EXISTS "
    "  (SELECT 1 FROM changed_rows c WHERE c.change_set = s.id AND c.loan = ?1)) ORDER BY s.id";

constexpr const char* kRowsSql =
    "SELECT c.change_set, c.seq, s.command, c.table_name, c.row_key, c.before_row, c.after_row "
    "FROM changed_rows c JOIN change_sets s ON s.id = c.change_set "
    "WHERE (?2 IS NULL OR s.at >= ?2) AND (?1 IS NULL OR c.loan = ?1) "
    "ORDER BY c.change_set, c.seq";

std::optional<std::string> opt_text(const Stmt& q, int col) {
  if (q.is_null(col)) return std::nullopt;
  return std::string(q.text(col));
}

}  // namespace

std::vector<std::string> changed_row_lines(Db& db, std::int64_t set) {
  Stmt q(db.get(),
         "SELECT table_name, row_key, before_row, after_row FROM changed_rows "
         "WHERE change_set = ?1 ORDER BY seq");
  q.bind(1, set);
  std::vector<std::string> lines;
  while (q.step()) {
    lines.push_back(std::string(q.text(0)) + " " + std::string(q.text(1)) + ": " +
                    opt_text(q, 2).value_or("-") + " -> " + opt_text(q, 3).value_or("-"));
  }
  return lines;
}

Result<void> show_change_log(const ChangeLogOptions& o, Output& out) {
  if (o.since && !parse_iso_date(*o.since)) {
    return bad_input("--since " + quote_value(*o.since) + ": a date 'YYYY-MM-DD'");
  }
  Result<Db> db = open_book(o.book, false);
  if (!db) return db.failure();
  Stmt q(db->get(), o.verbose ? kRowsSql : kSetsSql);
  q.bind_or_null(1, o.loan).bind_or_null(2, o.since);
  if (o.verbose) {
    Listing<ChangedRow> listing(out, o.format, row_columns());
    while (q.step()) {
      listing.add({q.integer(0), q.integer(1), std::string(q.text(2)), std::string(q.text(3)),
                   std::string(q.text(4)), opt_text(q, 5), opt_text(q, 6)});
    }
    if (!listing.finish()) return table_failure();
  } else {
    Listing<SetRow> listing(out, o.format, set_columns());
    while (q.step()) {
      listing.add({q.integer(0), q.integer(4), std::string(q.text(1)), std::string(q.text(2)),
                   std::string(q.text(3))});
    }
    if (!listing.finish()) return table_failure();
  }
  return flush_output(out);
}

}  // namespace tarvo::app

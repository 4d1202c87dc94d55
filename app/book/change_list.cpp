/*
 * Prints a book's change log as a table, one line per set or, when verbose, one per changed row,
 * and renders a single set's rows as plain lines. The sets are read first and kept;
 * for_each_changed_row() is then asked for the rows of each where they are wanted, with the loan
 * to filter by.
 */
#include "app/book/change_list.h"

#include "app/book/book.h"
#include "app/book/change_log.h"
#include "app/show/quote_value.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

struct SetRow {
  std::int64_t id = 0, rows = 0;
  std::string at, command, summary;
};

struct ChangedLogRow {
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

std::vector<ListColumn<ChangedLogRow>> row_columns() {
  return {
      {{"set", Align::count}, [](const ChangedLogRow& r) { return Cell(r.set); }},
      {{"seq", Align::count}, [](const ChangedLogRow& r) { return Cell(r.seq); }},
      {{"command", Align::text, 7}, [](const ChangedLogRow& r) { return Cell(r.command); }},
      {{"table", Align::text, 8}, [](const ChangedLogRow& r) { return Cell(r.table); }},
      {{"key", Align::text, 10}, [](const ChangedLogRow& r) { return Cell(r.key); }},
      {{"before", Align::text, 6}, [](const ChangedLogRow& r) { return Cell(r.before); }},
      {{"after"}, [](const ChangedLogRow& r) { return Cell(r.after); }},
  };
}

// The sets that pass the date filter, in the order they were written; the loan's filter is
// the rows'.
constexpr const char* kSetsSql =
    "SELECT id, at, command, summary, rows FROM change_sets WHERE (?1 IS NULL OR at >= ?1) "
    "ORDER BY id";

// An absent value stays absent instead of becoming an empty text.
std::optional<std::string> opt_text(const std::optional<std::string_view>& v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

}  // namespace

std::vector<std::string> changed_row_lines(Db& db, std::int64_t set) {
  std::vector<std::string> lines;
  // An absent side is written "-": key K of table t, with nothing before and 5 after, gives "t K:
  // - -> 5".
  for_each_changed_row(db, set, [&](const ChangedRow& c) {
    lines.push_back(std::string(c.table) + " " + std::string(c.key) + ": " +
                    std::string(c.before.value_or("-")) + " -> " +
                    std::string(c.after.value_or("-")));
  });
  return lines;
}

Result<void> show_change_log(const ChangeLogOptions& o, Output& out) {
  if (o.since && !parse_iso_date(*o.since)) {
    return bad_input("--since " + quote_value(*o.since) + ": a date 'YYYY-MM-DD'");
  }
  Result<Db> db = open_book(o.book, false);
  if (!db) return db.failure();
  Stmt q(db->get(), kSetsSql);
  // Without a date, NULL is bound and every set passes. With one, the comparison is of texts:
  // 'YYYY-MM-DD' sorts before the same day followed by 'T' and a time, so sets of that day are
  // included.
  q.bind_or_null(1, o.since);
  std::vector<SetRow> sets;
  while (q.step()) {
    // The query gives rows as its last column, but it is the second field here.
    sets.push_back({q.integer(0), q.integer(4), std::string(q.text(1)), std::string(q.text(2)),
                    std::string(q.text(3))});
  }
  if (o.verbose) {
    Listing<ChangedLogRow> listing(out, o.format, row_columns());
    for (const SetRow& s : sets) {
      // A set without a row for the loan adds nothing to the table, so it needs no check of its
      // own.
      for_each_changed_row(
          *db, s.id,
          [&](const ChangedRow& c) {
            listing.add({s.id, c.seq, s.command, std::string(c.table), std::string(c.key),
                         opt_text(c.before), opt_text(c.after)});
          },
          o.loan);
    }
    if (!listing.finish()) return table_failure();
  } else {
    Listing<SetRow> listing(out, o.format, set_columns());
    for (SetRow& s : sets) {
      if (o.loan) {
        // The set's stored count is replaced by the number of rows that pass the loan's filter; a
        // set with none is left out.
        s.rows = 0;
        for_each_changed_row(
            *db, s.id, [&](const ChangedRow&) { ++s.rows; }, o.loan);
        if (s.rows == 0) continue;
      }
      listing.add(s);
    }
    if (!listing.finish()) return table_failure();
  }
  return flush_output(out);
}

}  // namespace tarvo::app

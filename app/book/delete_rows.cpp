/*
 * Deletes rows by key together with the rows that hang on them, or refuses the whole request. The
 * key values are cut into rows, each row is checked against its users and the closed history, and
 * only then does a second pass count and delete. A dry run takes the same path without the delete
 * statements, so its counts come from the same queries. A real run wraps the upgrade of the book,
 * the deletes and the change log in one transaction.
 */
#include "app/book/delete_rows.h"

#include <optional>
#include <set>
#include <string_view>

#include "app/book/book.h"
#include "app/book/change_log.h"
#include "app/book/run_row_tables.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// One row asked for: its key's values, in key order.
using Key = std::vector<std::string>;

// A key of one column shows just its value after the table's name; a wider key puts each column's
// name before its value.
std::string label(const TableDef& t, const Key& key) {
  std::string s(t.name);
  for (std::size_t i = 0; i < key.size(); ++i) {
    s += (i == 0 ? " " : ", ") + (key.size() == 1 ? "" : std::string(t.key[i]) + " ") +
         quote_value(key[i]);
  }
  return s;
}

// Numbered parameters in key order, such as a = ?1 AND b = ?2, so callers bind key[i] to i + 1.
std::string where_key(const TableDef& t) {
  std::string w;
  for (std::size_t i = 0; i < t.key.size(); ++i) {
    w += (i == 0 ? "" : " AND ") + ident(t.key[i]) + " = ?" + std::to_string(i + 1);
  }
  return w;
}

bool exists(Db& db, const TableDef& t, const Key& key) {
  Stmt q(db.get(), "SELECT 1 FROM " + ident(t.name) + " WHERE " + where_key(t));
  for (std::size_t i = 0; i < key.size(); ++i) q.bind(static_cast<int>(i + 1), key[i]);
  return q.step();
}

std::int64_t count_where(Db& db, std::string_view table, std::string_view column,
                         std::string_view value) {
  Stmt q(db.get(), "SELECT count(*) FROM " + ident(table) + " WHERE " + ident(column) + " = ?1");
  q.bind(1, value);
  // An aggregate without GROUP BY gives one row even when nothing matches, so the result of the
  // step needs no test.
  q.step();
  return q.integer(0);
}

// A referring column of another table: a part of the row when it begins that table's key.
struct Referrer {
  const TableDef* table;
  const Column* column;
  bool part;
};

// Looks only at importable tables; rows written by runs are handled by name in take_row. The
// pointers refer into the list that importable_tables() gives and must not outlive it.
std::vector<Referrer> referrers(const TableDef& t) {
  std::vector<Referrer> out;
  for (const TableDef& u : importable_tables()) {
    for (const Column& c : u.columns) {
      if (c.ref_table == t.name) out.push_back({&u, &c, u.key.front() == c.name});
    }
  }
  return out;
}

}  // namespace

// Results and outcomes count only while their period has a close that was not reopened. The three
// branches that join closes have no such test, so a reopened close still holds the loan. Each
// branch gives a phrase and a period, which are joined into the answer.
std::optional<std::string> loan_history(Db& db, std::string_view loan) {
  Stmt q(db.get(),
         "SELECT 'the results of closed period ', period FROM results WHERE loan = ?1 "
         "  AND period IN (SELECT period FROM closes WHERE reopened_at IS NULL) "
         "UNION ALL SELECT 'the run of closed period ', period FROM loan_outcomes "
         "  WHERE loan = ?1 AND period IN (SELECT period FROM closes WHERE reopened_at IS NULL) "
         "UNION ALL SELECT 'the close of period ', c.period FROM close_loans l "
         "  JOIN closes c ON c.id = l.close WHERE l.loan = ?1 "
         "UNION ALL SELECT 'the ledger posted by the close of period ', c.period "
         "  FROM close_ledger l JOIN closes c ON c.id = l.close WHERE l.loan = ?1 "
         "UNION ALL SELECT 'an interest date reset after the close of period ', c.period "
         "  FROM interest_resets r JOIN closes c ON c.id = r.close WHERE r.loan = ?1 "
         "LIMIT 1");
  q.bind(1, loan);
  if (!q.step()) return std::nullopt;
  return std::string(q.text(0)) + quote_value(q.text(1));
}

namespace {

// Why the row cannot go, or nullopt.
std::optional<std::string> refusal(Db& db, const TableDef& t, const Key& key) {
  if (!exists(db, t, key)) return "no such row";
  for (const Referrer& r : referrers(t)) {
    // Parts do not block the row, because take_row deletes them with it.
    if (r.part) continue;
    const std::int64_t n = count_where(db, r.table->name, r.column->name, key.front());
    if (n > 0) {
      return std::to_string(n) + " row" + (n == 1 ? " of " : "s of ") + std::string(r.table->name) +
             (n == 1 ? " uses" : " use") + " it (delete them or give them another " +
             std::string(r.column->name) + " first)";
    }
  }
  if (t.name == "loans") {
    if (auto h = loan_history(db, key.front())) {
      return "it is named in " + *h +
             ": the papers of closed periods and closes must keep saying what they said "
             "(--retire-from PERIOD keeps it out of PERIOD's runs and the later ones instead)";
    }
  }
  if (t.name == "periods") {
    const std::int64_t n = count_where(db, "runs", "period", key.front());
    if (n > 0)
      return "it was run (" + std::to_string(n) + " run" + (n == 1 ? "" : "s") +
             "), and its runs are history";
  }
  return std::nullopt;
}

// Counts and, unless a dry run, deletes the rows of `table` whose `column` is `value`.
void take(Db& db, Deletion& d, std::string_view table, std::string_view column,
          std::string_view value, bool dry_run) {
  const std::int64_t n = count_where(db, table, column, value);
  // Returning here keeps tables that lost nothing out of the Deletion.
  if (n == 0) return;
  if (!dry_run) {
    Stmt del(db.get(), "DELETE FROM " + ident(table) + " WHERE " + ident(column) + " = ?1");
    del.bind(1, value);
    del.step();
  }
  // One entry per table: two loans with 2 and 3 schedule rows add up to a single entry of 5.
  for (DeletedRows& r : d.tables) {
    if (r.table == table) {
      r.rows += n;
      return;
    }
  }
  d.tables.push_back({std::string(table), n});
}

// Works from the outside in: what hangs on the row goes before the row itself, so no remaining row
// refers to a deleted one in between. It relies on refusal() having passed for this key.
void take_row(Db& db, Deletion& d, const TableDef& t, const Key& key, bool dry_run) {
  if (t.name == "loans") {
    for (std::string_view run_table : kRunRowsOfLoan) {
      take(db, d, run_table, "loan", key.front(), dry_run);
    }
    // A retired loan that no closed period names goes with its retirement.
    take(db, d, kRetiredLoans, "loan", key.front(), dry_run);
  }
  for (const Referrer& r : referrers(t)) {
    if (r.part) take(db, d, r.table->name, r.column->name, key.front(), dry_run);
  }
  if (!dry_run) {
    Stmt del(db.get(), "DELETE FROM " + ident(t.name) + " WHERE " + where_key(t));
    for (std::size_t i = 0; i < key.size(); ++i) del.bind(static_cast<int>(i + 1), key[i]);
    del.step();
  }
  // The front entry is the table asked for, put there by delete_in before the first call; without
  // it this would count against another table.
  d.tables.front().rows += 1;
}

// All rows are checked before the first is deleted, so a refusal of the last one still leaves the
// book as it was.
Result<Deletion> delete_in(Db& db, const TableDef& t, const std::vector<Key>& rows, bool dry_run) {
  for (const Key& key : rows) {
    if (auto why = refusal(db, t, key)) {
      return bad_input(label(t, key) + ": " + *why + "; nothing deleted");
    }
  }
  Deletion d;
  d.tables.push_back({std::string(t.name), 0});
  for (const Key& key : rows) take_row(db, d, t, key, dry_run);
  return d;
}

}  // namespace

std::string deletion_words(const Deletion& d) {
  std::string s;
  for (const DeletedRows& r : d.tables) {
    // Only the first entry carries the word row or rows, as in "3 rows of loans, 1 of balances".
    s += (s.empty() ? "" : ", ") + std::to_string(r.rows) +
         (s.empty() ? (r.rows == 1 ? " row of " : " rows of ") : " of ") + r.table;
  }
  return s;
}

Result<Deletion> delete_rows(Db& db, const TableDef& table, const std::vector<std::string>& keys,
                             bool dry_run) {
  const std::size_t width = table.key.size();
  // With a key of two columns, three values leave half a row over and are refused, as is an empty
  // list.
  if (keys.empty() || keys.size() % width != 0) {
    std::string cols;
    for (std::string_view k : table.key) cols += (cols.empty() ? "" : " ") + std::string(k);
    return bad_input("a row of " + std::string(table.name) + " is named by its key: " + cols +
                     (width == 1 ? "" : ", " + std::to_string(width) + " values a row"));
  }
  std::vector<Key> rows;
  std::set<Key> seen;
  for (std::size_t i = 0; i < keys.size(); i += width) {
    Key key(keys.begin() + static_cast<std::ptrdiff_t>(i),
            keys.begin() + static_cast<std::ptrdiff_t>(i + width));
    // A repeated key would pass the checks twice, as they run before any delete, and take_row
    // would count its row twice.
    if (!seen.insert(key).second) {
      return bad_input(label(table, key) + ": named twice; nothing deleted");
    }
    rows.push_back(std::move(key));
  }
  // Leaves before the transaction, the upgrade and the log, which are for real deletions only.
  if (dry_run) return delete_in(db, table, rows, true);
  Transaction tx(db);
  upgrade_book(db);
  ChangeRecorder log(db, "delete");
  Result<Deletion> d = delete_in(db, table, rows, false);
  // Returns without a commit or a log entry.
  if (!d) return d;
  std::string asked;
  // The log names at most three rows; five asked for give three labels and "; ...".
  for (std::size_t i = 0; i < rows.size() && i < 3; ++i) {
    asked += (i ? "; " : "") + label(table, rows[i]);
  }
  if (rows.size() > 3) asked += "; ...";
  log.write(asked + ": deleted " + deletion_words(*d));
  tx.commit();
  return d;
}

}  // namespace tarvo::app

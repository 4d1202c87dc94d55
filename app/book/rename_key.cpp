/*
 * Renames a key by data: a table of kinds gives, for each, the columns that hold the key and the
 * queries that find its run rows, its closed history and its collisions. rename_key picks the
 * kind, refusal checks the request without writing, and rename_in drops the open run rows and then
 * updates the columns, adding its counts to a Renaming. A dry run takes the same path with the
 * writes skipped. A real one does it all in a single transaction, with the change set written
 * before the commit.
 */
#include "app/book/rename_key.h"

#include <algorithm>
#include <optional>

#include "app/book/book.h"
#include "app/book/change_log.h"
#include "app/book/delete_rows.h"
#include "app/book/run_row_tables.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

struct Place {
  std::string_view table, column;
};

struct Kind {
  std::string_view name;
  // These columns serve three purposes: the narrowest bounds the new key's length, their matches
  // show whether the old key exists, and each is updated. A column missing here keeps the old key.
  std::vector<Place> inputs;
  // The loans whose run rows were made with the key (?1), as a subquery.
  std::string_view loans_of;
  // The closed history that names the key (?1): its first words and a period, or no row.
  std::string_view history;  // empty: loan_history
  // A row the rename would make twice (?1 the old key, ?2 the new): any row.
  std::string_view collision;
};

// The queries share one numbering, ?1 for the old key and ?2 for the new. A loan collides with a
// stored key equal to the new one once trailing blanks are dropped. Employees collide when both
// have a setting of the same name or both have a row in employees. For a concept, the history test
// also matches the four-character prefix: ABCDE is refused when closed results hold ABCD, even if
// another concept with that prefix posted them.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"loan",
       {{"loans", "loan"}, {"schedule", "loan"}, {"balances", "loan"}},
       "SELECT ?1",
       "",
       "SELECT 1 FROM loans WHERE rtrim(loan) = ?2"},
      {"employee",
       {{"loans", "employee"}, {"settings", "scope"}, {"employees", "employee"}},
       "SELECT loan FROM loans WHERE employee = ?1",
       "SELECT 'the results of closed period ', period FROM results WHERE employee = ?1 "
       "  AND period IN (SELECT period FROM closes WHERE reopened_at IS NULL) "
       "UNION ALL SELECT 'the run of closed period ', period FROM loan_calls "
       "  WHERE employee = ?1 AND period IN (SELECT period FROM closes WHERE reopened_at IS NULL) "
       "LIMIT 1",
       "SELECT 1 FROM settings a JOIN settings b ON a.name = b.name "
       "WHERE a.scope = ?1 AND b.scope = ?2 "
       "UNION ALL SELECT 1 FROM employees a, employees b WHERE a.employee = ?1 AND b.employee = "
       "?2"},
      {"concept",
       {{"concept_configs", "cpt_cuota"},
        {"concept_configs", "cpt_int"},
        {"concept_configs", "cpt_adic"},
        {"balances", "concept"},
        {"concepts", "code"}},
       "SELECT loan FROM loans WHERE config IN (SELECT id FROM concept_configs WHERE "
       "  cpt_cuota = ?1 OR cpt_int = ?1 OR cpt_adic = ?1) "
       "UNION SELECT loan FROM balances WHERE concept = ?1",
       // A posted row keeps the concept's first 4 characters.
       "SELECT 'the results of closed period ', period FROM results "
       "  WHERE concept IN (?1, substr(?1, 1, 4)) "
       "  AND period IN (SELECT period FROM closes WHERE reopened_at IS NULL) "
       "UNION ALL SELECT 'the ledger posted by the close of period ', c.period "
       "  FROM close_ledger l JOIN closes c ON c.id = l.close WHERE l.concept = ?1 "
       "LIMIT 1",
       "SELECT 1 FROM balances a JOIN balances b ON a.loan = b.loan "
       "WHERE a.concept = ?1 AND b.concept = ?2 "
       "UNION ALL SELECT 1 FROM concepts a, concepts b WHERE a.code = ?1 AND b.code = ?2"},
  };
  return k;
}

// The narrowest limit of the key's columns.
std::size_t limit(const Kind& k) {
  // Starts at the largest size so that the first column always lowers it. Each place must name a
  // table and column the schema definitions know, because the lookups are used directly.
  std::size_t n = SIZE_MAX;
  for (const Place& p : k.inputs) {
    const TableDef* t = find_table(p.table);
    const int c = column_index_of(t->columns, p.column);
    n = std::min(n, t->columns[static_cast<std::size_t>(c)].max_len);
  }
  return n;
}

std::int64_t count(Db& db, const std::string& sql, std::string_view a, std::string_view b = {}) {
  Stmt q(db.get(), sql);
  q.bind(1, a);
  // SQLite rejects binding a parameter number above the highest in the statement, so ?2 is bound
  // only where the text has it.
  if (sql.find("?2") != std::string::npos) q.bind(2, b);
  // The callers pass a count(*) or an EXISTS, which give one row even when nothing matches, so
  // there is a value to read.
  q.step();
  return q.integer(0);
}

// Gives the reason as words to follow the kind and old key in the message, or nullopt when the
// rename may go on. It only reads, so dry and real runs share it.
std::optional<std::string> refusal(Db& db, const Kind& k, std::string_view from,
                                   std::string_view to) {
  if (to.empty()) return "the new key is empty";
  if (to.back() == ' ') return "the new key ends in a blank, which the host drops";
  if (to.size() > limit(k))
    return "the new key is longer than " + std::to_string(limit(k)) +
           " bytes, the most its columns hold";
  // Must come before the collision test, which for a loan would find the loan's own row and call
  // the key taken.
  if (to == from) return "the new key is the old one";
  // Summed over all the places, so a key held in just one of them, such as an employee with only a
  // setting, can still be renamed.
  std::int64_t found = 0;
  for (const Place& p : k.inputs) {
    found += count(
        db, "SELECT count(*) FROM " + ident(p.table) + " WHERE " + ident(p.column) + " = ?1", from);
  }
  if (found == 0) return "the book holds no " + std::string(k.name) + " " + quote_value(from);
  if (count(db, "SELECT EXISTS (" + std::string(k.collision) + ")", from, to) != 0) {
    return k.name == "loan" ? "the book holds loan " + quote_value(to) + " already"
                            : "two rows would become one under " + quote_value(to);
  }
  std::optional<std::string> h;
  if (k.history.empty()) {
    h = loan_history(db, from);
  } else {
    Stmt q(db.get(), k.history);
    q.bind(1, from);
    if (q.step()) h = std::string(q.text(0)) + quote_value(q.text(1));
  }
  if (h)
    return "it is named in " + *h + ": a closed period's papers must keep saying what they said";
  // retired_loans is not among a loan's inputs, so a rename would leave the retirement under the
  // old key and the loan would no longer be left out of runs.
  if (k.name == "loan") {
    Stmt q(db.get(), "SELECT from_period FROM retired_loans WHERE loan = ?1");
    q.bind(1, from);
    if (q.step()) {
      return "it is retired from period " + quote_value(q.text(0)) +
             " on: a retired loan keeps its key (tarvo undo puts the retirement back while it is "
             "the latest change)";
    }
  }
  return std::nullopt;
}

void rename_in(Db& db, const Kind& k, std::string_view from, std::string_view to, bool dry_run,
               Renaming& r) {
  // This loop has to precede the updates: loans_of finds the loans through the old key in the
  // input columns, and once those are renamed it would match nothing, leaving stale run rows
  // behind.
  for (std::string_view t : kRunRowsOfLoan) {  // open periods' run rows made with the key
    const std::string where = " WHERE loan IN (" + std::string(k.loans_of) +
                              ") AND period NOT IN (SELECT period FROM closes WHERE reopened_at "
                              "IS NULL)";
    const std::int64_t n = count(db, "SELECT count(*) FROM " + ident(t) + where, from);
    if (n == 0) continue;
    if (!dry_run) {
      Stmt del(db.get(), "DELETE FROM " + ident(t) + where);
      del.bind(1, from);
      del.step();
    }
    r.changed.push_back({std::string(t) + " (dropped)", n});
  }
  // Counted column by column, not row by row: one concept_configs row with the concept in both
  // cpt_cuota and cpt_int adds 1 under each name. Columns without the key are left out of the
  // list.
  for (const Place& p : k.inputs) {
    const std::string where = " WHERE " + ident(p.column) + " = ?1";
    const std::int64_t n = count(db, "SELECT count(*) FROM " + ident(p.table) + where, from);
    if (n == 0) continue;
    if (!dry_run) {
      Stmt up(db.get(), "UPDATE " + ident(p.table) + " SET " + ident(p.column) + " = ?2" + where);
      up.bind(1, from).bind(2, to);
      up.step();
    }
    r.changed.push_back({std::string(p.table) + "." + std::string(p.column), n});
  }
}

}  // namespace

std::string renaming_words(const Renaming& r) {
  std::string rows;
  for (const RenamedRows& c : r.changed) {
    rows += (rows.empty() ? "" : ", ") + c.what + " " + std::to_string(c.rows);
  }
  return rows;
}

Result<Renaming> rename_key(Db& db, std::string_view kind, std::string_view from,
                            std::string_view to, bool dry_run) {
  const auto k =
      std::find_if(kinds().begin(), kinds().end(), [&](const Kind& x) { return x.name == kind; });
  if (k == kinds().end()) {
    return bad_input("rename takes a loan, an employee or a concept, not " + quote_value(kind));
  }
  const std::string what = std::string(kind) + " " + quote_value(from);
  Renaming r;
  // Takes no transaction and does not upgrade the book, since either could need to write.
  if (dry_run) {
    if (auto why = refusal(db, *k, from, to))
      return bad_input(what + ": " + *why + "; nothing renamed");
    rename_in(db, *k, from, to, true, r);
    return r;
  }
  Transaction tx(db);
  upgrade_book(db);
  if (auto why = refusal(db, *k, from, to))
    return bad_input(what + ": " + *why + "; nothing renamed");
  // A loan's schedule and balances refer to it: the references are checked at the commit,
  // when they all name the new key.
  db.exec("PRAGMA defer_foreign_keys = ON");
  // The recorder starts before the first row changes and is written after the last, when the
  // counts in r are complete, but still before the commit, so the rename and its log entry are
  // kept together.
  ChangeRecorder log(db, "rename");
  rename_in(db, *k, from, to, false, r);
  log.write(what + " renamed to " + quote_value(to) + ": " + renaming_words(r));
  tx.commit();
  return r;
}

}  // namespace tarvo::app

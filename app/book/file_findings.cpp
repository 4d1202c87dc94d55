// The book's file itself: what SQLite's integrity_check and foreign_key_check find.
#include "app/book/findings.h"

#include <compare>
#include <cstdint>
#include <set>

namespace tarvo::app::findings {

void file_checks(Db& db, std::vector<Finding>& out) {
  {
    // A sound file gives the single row "ok"; a damaged one gives a row per problem, and each
    // becomes a finding.
    Stmt s(db.get(), "PRAGMA integrity_check");
    while (s.step()) {
      if (s.text(0) == "ok") continue;
      add(out, "integrity", "(file)", "", std::string(s.text(0)),
          "the book's file is damaged: what a run reads from it may be wrong or missing");
    }
  }
  // Rows whose reference finds nothing, named by their key where the table has one.
  struct Broken {
    // The check reports every broken row, but the set keeps each reference once: 40 bad rows
    // through one reference lead to one query below, which lists all 40.
    std::string table, parent;
    std::int64_t fk;
    auto operator<=>(const Broken&) const = default;
  };
  std::set<Broken> broken;
  {
    Stmt s(db.get(), "PRAGMA foreign_key_check");
    while (s.step()) broken.insert({std::string(s.text(0)), std::string(s.text(2)), s.integer(3)});
  }
  for (const Broken& b : broken) {
    std::string from, to;
    {
      // from and to are SQL keywords, hence the quotes. to is null when the reference names no
      // parent column.
      Stmt s(db.get(), "SELECT \"from\", \"to\" FROM pragma_foreign_key_list(?1) WHERE id = ?2");
      s.bind(1, std::string_view(b.table)).bind(2, b.fk);
      if (s.step()) {
        from = s.text(0);
        to = s.is_null(1) ? "" : std::string(s.text(1));
      }
    }
    std::string pk;
    {
      // pk is a column's place in the primary key, 0 outside it. Two key columns become one
      // expression that joins their values with a comma.
      Stmt s(db.get(), "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk");
      s.bind(1, std::string_view(b.table));
      while (s.step()) pk += (pk.empty() ? "" : " || ', ' || ") + ident(s.text(0));
    }
    if (pk.empty()) pk = "rowid";
    const std::string effect =
        "a row that refers to a missing row is left out of a run or read as absent";
    // Without both column names the rows cannot be looked up, so one finding covers them all.
    if (from.empty() || to.empty()) {
      add(out, "foreign-key", b.table, "",
          "rows refer to rows of " + b.parent + " that do not exist", effect);
      continue;
    }
    // A null reference is not a broken one, so it is left out.
    Stmt s(db.get(), "SELECT " + pk + ", " + ident(from) + " FROM " + ident(b.table) + " WHERE " +
                         ident(from) + " IS NOT NULL AND " + ident(from) + " NOT IN (SELECT " +
                         ident(to) + " FROM " + ident(b.parent) + ") ORDER BY 1");
    while (s.step()) {
      add(out, "foreign-key", b.table, std::string(s.text(0)),
          from + " " + q(s.text(1)) + " names no row of " + b.parent, effect);
    }
  }
}

}  // namespace tarvo::app::findings

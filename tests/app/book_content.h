// A book's content, whatever its pages: every table's rows in order of all their columns, as
// text with each value's storage class, the change log's own tables left out (an undo adds to
// the log what it puts back). Two books of the same content give the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

inline std::string book_content(const std::string& book) {
  Db db(book, SQLITE_OPEN_READONLY);
  std::string all;
  Stmt tables(db.get(),
              "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT IN "
              "('change_sets') AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (tables.step()) {
    const std::string t(tables.text(0));
    Stmt n(db.get(), "SELECT count(*) FROM pragma_table_info(?1)");
    n.bind(1, std::string_view(t));
    n.step();
    std::string order;
    for (std::int64_t c = 1; c <= n.integer(0); ++c) {
      order += (c == 1 ? "" : ", ") + std::to_string(c);
    }
    Stmt q(db.get(), "SELECT * FROM \"" + t + "\" ORDER BY " + order);
    all += t + ":\n";
    while (q.step()) {
      for (int c = 0; c < sqlite3_column_count(q.get()); ++c) {
        all += q.is_null(c) ? std::string("NULL") : std::string(q.text(c));
        all += "|" + std::to_string(sqlite3_column_type(q.get(), c)) + " ";
      }
      all += "\n";
    }
  }
  return all;
}

// The bytes of a book's pages as dbstat counts them, leaving out those of one table if named.
inline std::int64_t book_bytes(const std::string& book, std::string_view except = {}) {
  Db db(book, SQLITE_OPEN_READONLY);
  Stmt q(db.get(), "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IS NOT ?1");
  q.bind(1, except);
  q.step();
  return q.integer(0);
}

}  // namespace tarvo::app

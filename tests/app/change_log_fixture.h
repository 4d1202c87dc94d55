// What the tests of the change log share: `tarvo log` as JSON, a book's input rows as text,
// and the bytes a change set takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {

class ChangeLogCli : public Cli {
 protected:
  // tarvo log BOOK --format json, then more.
  nlohmann::json log_json(const std::string& book, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"log", book, "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
};

// Every input table's rows, in key order, as text: the book's content, whatever its pages.
inline std::string inputs_of(const std::string& book) {
  Db db(book, SQLITE_OPEN_READONLY);
  std::string all;
  for (const char* t : {"payroll_types", "concept_configs", "periods", "loans", "schedule",
                        "balances", "settings"}) {
    Stmt q(db.get(), std::string("SELECT * FROM ") + t + " ORDER BY 1, 2");
    all += std::string(t) + ":\n";
    while (q.step()) {
      for (int c = 0; c < sqlite3_column_count(q.get()); ++c) {
        all += q.is_null(c) ? std::string("NULL") : std::string(q.text(c));
        all += sqlite3_column_type(q.get(), c) == SQLITE_FLOAT ? "r|" : "|";
      }
      all += "\n";
    }
  }
  return all;
}

// The bytes of the change set `set` as the book keeps them.
inline std::size_t stored_bytes(const std::string& book, std::int64_t set) {
  Db db(book, SQLITE_OPEN_READONLY);
  Stmt q(db.get(), "SELECT * FROM change_sets WHERE id = ?1");
  q.bind(1, set);
  std::size_t n = 0;
  if (!q.step()) return 0;
  for (int c = 0; c < sqlite3_column_count(q.get()); ++c) {
    if (sqlite3_column_type(q.get(), c) == SQLITE_BLOB) {
      n += static_cast<std::size_t>(sqlite3_column_bytes(q.get(), c));
    }
  }
  return n;
}

}  // namespace tarvo::app

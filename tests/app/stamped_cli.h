// The fixture of the tests that compare books or read them back with SQL: every run of the
// test is stamped at one time (SOURCE_DATE_EPOCH, 2026-01-01T00:00:00Z), so that two books
// compare whole, and query() gives the rows of a statement as text.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "app/book/schema_step15.h"
#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace cli_fixture {

class StampedCli : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    ::setenv("SOURCE_DATE_EPOCH", "1767225600", 1);
  }
  void TearDown() override {
    ::unsetenv("SOURCE_DATE_EPOCH");
    Cli::TearDown();
  }

  // Each row as its columns joined by '|' (NULL for none), one line a row. A book that keeps
  // its close's rows in one table a loan is read through the views of it that tarvo makes.
  static std::string query(const std::string& book, const std::string& sql) {
    Db db(book, SQLITE_OPEN_READONLY);
    {
      Stmt rows(db.get(), "SELECT count(*) FROM sqlite_schema WHERE name = 'close_rows'");
      if (rows.step() && rows.integer(0) == 1) db.exec(kCloseRowViews);
    }
    Stmt q(db.get(), sql);
    std::string out;
    while (q.step()) {
      for (int i = 0; i < sqlite3_column_count(q.get()); ++i) {
        out += (i ? "|" : "");
        out += q.is_null(i) ? "NULL" : std::string(q.text(i));
      }
      out += "\n";
    }
    return out;
  }
};

}  // namespace cli_fixture
}  // namespace tarvo::app

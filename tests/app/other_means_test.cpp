// Tests that run the built `tarvo` binary on books edited by other means than tarvo.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "app/book/trace_record.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// Runs SQL on a book through a plain SQLite connection, as another program would.
void edit_book(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  add_trace_functions(db);  // which a schema step reads the calls of an earlier release with
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Copies every row of the tables that import loads from one book into another (SQLite cannot
// attach books of two encodings to one connection).
void copy_rows(const std::string& from, const std::string& to) {
  Db src(from, SQLITE_OPEN_READONLY);
  sqlite3* dst = nullptr;
  ASSERT_EQ(sqlite3_open(to.c_str(), &dst), SQLITE_OK);
  for (const TableDef& t : importable_tables()) {
    Stmt q(src.get(), "SELECT * FROM " + std::string(t.name));
    // OR REPLACE: the schema steps already wrote the rows a new book starts with.
    std::string sql = "INSERT OR REPLACE INTO " + std::string(t.name) + " VALUES (";
    for (std::size_t i = 0; i < t.columns.size(); ++i) sql += i ? ",?" : "?";
    sqlite3_stmt* ins = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(dst, (sql + ")").c_str(), -1, &ins, nullptr), SQLITE_OK);
    while (q.step()) {
      for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) {
        sqlite3_bind_value(ins, i + 1, sqlite3_column_value(q.get(), i));
      }
      EXPECT_EQ(sqlite3_step(ins), SQLITE_DONE) << t.name << ": " << sqlite3_errmsg(dst);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
  }
  sqlite3_close(dst);
}

// A book whose schema is not the one tarvo writes could run its own code or answer its own
// figures inside a run: a trigger that changes the results after they were printed, a view
// that multiplies the balances, UTF-16 texts that order the keys otherwise. Every command
// refuses to open it, with one line naming what is wrong, and leaves it as it was.
TEST_F(Cli, BooksWithAnotherSchemaAreNotOpened) {
  const std::string base = small_book();
  struct Case {
    const char* name;
    std::string sql;      // what the other program did to the book
    const char* message;  // part of the one line
  };
  const Case cases[] = {
      {"trigger that doubles the stored results",
       "CREATE TRIGGER double AFTER INSERT ON results BEGIN UPDATE results SET amount = "
       "amount * 2 WHERE period = new.period AND seq = new.seq; END",
       "it has a trigger \"double\" (a tarvo book has no triggers)"},
      {"view in place of a table",
       "ALTER TABLE balances RENAME TO stored_balances; CREATE VIEW balances AS SELECT loan, "
       "concept, balance * 10 AS balance FROM stored_balances",
       "it has a view \"balances\""},
      {"table added", "CREATE TABLE notes (x)", "it has a table \"notes\" that a tarvo book"},
      {"index added", "CREATE INDEX balances_by_amount ON balances(balance)",
       "it has an index \"balances_by_amount\""},
      {"index dropped", "DROP INDEX loans_by_payroll_type",
       "it has no index \"loans_by_payroll_type\""},
      {"column added", "ALTER TABLE loans ADD COLUMN note TEXT",
       "its table \"loans\" has other columns, types, keys or options"},
      {"keys compared without case",
       "CREATE TABLE b (loan TEXT NOT NULL REFERENCES loans(loan), concept TEXT NOT NULL "
       "COLLATE NOCASE, balance REAL NOT NULL DEFAULT 0, PRIMARY KEY (loan, concept)) STRICT, "
       "WITHOUT ROWID; INSERT INTO b SELECT * FROM balances; DROP TABLE balances; "
       "ALTER TABLE b RENAME TO balances",
       "its table \"balances\" has other columns"},
      {"table not STRICT",
       "CREATE TABLE c (id TEXT NOT NULL PRIMARY KEY, cpt_cuota TEXT NOT NULL DEFAULT '', "
       "cpt_int TEXT NOT NULL DEFAULT '', desc_saldo REAL NOT NULL DEFAULT 0, cpt_adic TEXT NOT "
       "NULL DEFAULT '', monto_min REAL NOT NULL DEFAULT 0); INSERT INTO c SELECT * FROM "
       "concept_configs; DROP TABLE concept_configs; ALTER TABLE c RENAME TO concept_configs",
       "its table \"concept_configs\" has other columns"},
      {"UTF-16 texts", "", "its text encoding is UTF-16le, not UTF-8"},
  };
  const fs::path csv = dir / "more_balances.csv";
  spit(csv, "loan,concept,balance\nL-1,C9,1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string book = (dir / "edited.db").string();
    fs::remove(book);
    if (c.sql.empty()) {
      // The same book in UTF-16: the schema as tarvo writes it, the same rows.
      std::string schema;
      for (const char* step : kSchemaSteps) schema += step;
      edit_book(book, "PRAGMA encoding = 'UTF-16le'; " + schema +
                          "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                          "; PRAGMA user_version = " + std::to_string(kSchemaVersion));
      copy_rows(base, book);
    } else {
      fs::copy_file(base, book);
      edit_book(book, c.sql);
    }
    const std::string before = slurp(book);
    const std::vector<std::string> commands[] = {
        {"run", book, "--period", "P1", "--on-halt", "continue"},
        {"run", book, "--period", "P1", "--dry-run", "--on-halt", "continue"},
        {"periods", book},
        {"import", book, "balances", csv.string()},
    };
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + " " + args.back());
      const Outcome r = tarvo(args);
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("tarvo: " + book + ": not a tarvo book as this release writes it: ", 0),
                0u)
          << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(slurp(book) == before) << "the book changed";
    }
  }
  // The book as tarvo wrote it still opens, and so does one whose statistics ANALYZE keeps
  // (they only guide SQLite's query planner).
  EXPECT_EQ(tarvo({"periods", base}).code, 0);
  edit_book(base, "ANALYZE");
  const Outcome analyzed = tarvo({"run", base, "--period", "P1", "--dry-run", "--format", "csv"});
  EXPECT_EQ(analyzed.code, 0) << analyzed.err;
}

// Every connection to a book keeps what a book holds as data: triggers and views do not run
// even where they exist, the schema cannot be edited by hand, and schema functions are not
// trusted.
TEST_F(Cli, BookConnectionsRunNoCodeFromTheBook) {
  const std::string book = small_book();
  edit_book(book,
            "CREATE TABLE log (x); CREATE TRIGGER t AFTER INSERT ON balances BEGIN "
            "INSERT INTO log VALUES (1); END; CREATE VIEW v AS SELECT 1");
  Db db(book, SQLITE_OPEN_READWRITE);
  struct Setting {
    const char* name;
    int op, expected;
  };
  const Setting settings[] = {
      {"defensive", SQLITE_DBCONFIG_DEFENSIVE, 1},
      {"trusted_schema", SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {"triggers", SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
      {"views", SQLITE_DBCONFIG_ENABLE_VIEW, 0},
  };
  for (const Setting& s : settings) {
    int now = -1;
    ASSERT_EQ(sqlite3_db_config(db.get(), s.op, -1, &now), SQLITE_OK) << s.name;
    EXPECT_EQ(now, s.expected) << s.name;
  }
  db.exec("INSERT INTO balances (loan, concept, balance) VALUES ('L-1', 'C9', 1)");
  Stmt log(db.get(), "SELECT count(*) FROM log");
  ASSERT_TRUE(log.step());
  EXPECT_EQ(log.integer(0), 0) << "the trigger ran";
  EXPECT_THROW(Stmt(db.get(), "SELECT * FROM v"), DbError);
  EXPECT_THROW(db.exec("PRAGMA writable_schema = ON; DELETE FROM sqlite_schema WHERE name = 'v'"),
               DbError);
}

}  // namespace
}  // namespace tarvo::app

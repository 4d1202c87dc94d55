// A book written by an earlier release: read-only commands leave its file alone, the first
// command that writes brings it to this release's schema in its own transaction, and a book
// of a later release is refused.
#include <gtest/gtest.h>

#include <set>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// The schema objects of a book, as SQLite keeps their text.
std::set<std::string> schema_of(const std::string& path) {
  Db db(path, SQLITE_OPEN_READONLY);
  Stmt q(db.get(), "SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_schema");
  std::set<std::string> out;
  while (q.step()) out.emplace(q.text(0));
  return out;
}

std::int64_t user_version(const std::string& path) {
  Db db(path, SQLITE_OPEN_READONLY);
  Stmt q(db.get(), "PRAGMA user_version");
  q.step();
  return q.integer(0);
}

class BookUpgrade : public Cli {
 protected:
  // A book as the first release wrote it: the first schema step only, user_version 1, one
  // loan due for elapsed-day interest.
  std::string first_release_book() {
    const std::string path = (dir / "old.db").string();
    Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec(kSchemaSteps[0]);
    db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    db.exec("PRAGMA user_version = 1");
    db.exec(R"sql(
      INSERT INTO payroll_types VALUES ('MEN', 1, 1, 30);
      INSERT INTO concept_configs VALUES ('K', 'C1', 'C2', 0, '', 0);
      INSERT INTO periods VALUES ('P1', 'MEN', '2026-01-01', '2026-01-31');
      INSERT INTO loans VALUES ('L-1', 'E1', 'MEN', 'K', '2025-12-01', 1000, 0, 'A', 12, 30,
                                NULL, 0, 'J');
      INSERT INTO schedule VALUES ('L-1', 1, 100, 120);
      INSERT INTO balances VALUES ('L-1', 'C1', 900);
      INSERT INTO settings VALUES ('', 'MSP:TpCalcInt', 'D', NULL, NULL, NULL);
      INSERT INTO results VALUES ('P1', 1, 'E1', 'L-1', 'C1', 99);
    )sql");
    return path;
  }
};

TEST_F(BookUpgrade, ReadOnlyCommandsLeaveAnOlderBookAlone) {
  const std::string book = first_release_book();
  const std::string before = slurp(book);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"periods", book},
           {"periods", book, "--format", "json"},
           {"run", book, "--period", "P1", "--dry-run"},
           {"report", book, "--period", "P1", "--output", "-"},
       }) {
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(slurp(book), before) << args[0];
  }
  // A write that fails is rolled back with the upgrade.
  spit(dir / "bad.csv", "loan,concept,balance\nL-1,C1,x\n");
  const Outcome bad = tarvo({"import", book, "balances", (dir / "bad.csv").string()});
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(slurp(book), before);
}

TEST_F(BookUpgrade, TheFirstWriteBringsItToThisReleasesSchema) {
  const std::string book = first_release_book();
  const Outcome r = tarvo({"run", book, "--period", "P1", "--format", "csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(user_version(book), kSchemaVersion);
  const std::string fresh = (dir / "fresh.db").string();
  ASSERT_EQ(tarvo({"init", fresh}).code, 0);
  EXPECT_EQ(schema_of(book), schema_of(fresh));
  // The old rows are still there and the run replaced the period's results.
  Db db(book, SQLITE_OPEN_READONLY);
  Stmt q(db.get(), "SELECT count(*) FROM results WHERE amount = 99");
  q.step();
  EXPECT_EQ(q.integer(0), 0);

  // The same through an import.
  const std::string other = (dir / "old.db").string();
  std::filesystem::remove(other);
  first_release_book();
  spit(dir / "b.csv", "loan,concept,balance\nL-1,C9,5\n");
  const Outcome imp = tarvo({"import", other, "balances", (dir / "b.csv").string()});
  ASSERT_EQ(imp.code, 0) << imp.err;
  EXPECT_EQ(user_version(other), kSchemaVersion);
  EXPECT_EQ(schema_of(other), schema_of(fresh));
}

TEST_F(BookUpgrade, ABookOfALaterReleaseIsRefused) {
  const std::string book = (dir / "new.db").string();
  ASSERT_EQ(tarvo({"init", book}).code, 0);
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1)).c_str());
  }
  const std::string before = slurp(book);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"periods", book},
           {"run", book, "--period", "P1"},
       }) {
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_NE(r.err.find("is newer than this tarvo's"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(book), before);
  }
}

// An older book is held to the schema of its own version: what this release's later steps
// would add is as foreign to it as anything else.
TEST_F(BookUpgrade, AnOlderBookIsCheckedAgainstItsOwnVersionsSchema) {
  struct Case {
    const char* name;
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"trigger", "CREATE TRIGGER t AFTER INSERT ON results BEGIN SELECT 1; END",
       "it has a trigger \"t\""},
      {"a later step's table, half made", "CREATE TABLE runs (id INTEGER PRIMARY KEY)",
       "it has a table \"runs\" that a tarvo book does not have"},
  };
  for (const Case& c : cases) {
    const std::string book = first_release_book();
    {
      Db db(book, SQLITE_OPEN_READWRITE);
      db.exec(c.sql);
    }
    const std::string before = slurp(book);
    spit(dir / "types.csv", "id\nQUI\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"periods", book},
             {"import", book, "payroll_types", (dir / "types.csv").string()},
         }) {
      const Outcome r = tarvo(args);
      EXPECT_EQ(r.code, 2) << c.name << ", " << args[0] << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
      EXPECT_EQ(slurp(book), before) << c.name;
    }
    std::filesystem::remove(book);
  }
}

// What another command did to the book between its opening and the write is checked again
// inside the write's transaction, where nothing can change it any more.
TEST_F(BookUpgrade, AWriteChecksTheBookAgainInsideItsTransaction) {
  struct Case {
    const char* name;
    const char* sql;  // run by another connection after the open
    const char* message;
  };
  const Case cases[] = {
      {"a later step's table, half made", "CREATE TABLE runs (id INTEGER PRIMARY KEY)",
       "not a tarvo book as this release writes it: it has a table \"runs\""},
      {"a later release upgraded it", "PRAGMA user_version = 99",
       "book schema version 99 is newer than this tarvo's"},
  };
  for (const Case& c : cases) {
    const std::string book = first_release_book();
    Result<Db> db = open_book(book, true);
    ASSERT_TRUE(db) << db.failure().message;
    {
      Db other(book, SQLITE_OPEN_READWRITE);
      other.exec(c.sql);
    }
    Transaction tx(*db);
    std::string refused;
    try {
      upgrade_book(*db);
    } catch (const DbError& e) {
      refused = e.what();
    }
    EXPECT_NE(refused.find(c.message), std::string::npos) << c.name << ": " << refused;
    std::filesystem::remove(book);
  }
}

}  // namespace
}  // namespace tarvo::app

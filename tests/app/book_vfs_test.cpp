// The VFS of tarvo's connections, in process: a WAL that appears beside a book after
// open_book() looked is refused when SQLite would read through it, never read; and the look
// beside a book leaves the locks of the connections already open to it as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"

namespace tarvo::app {
namespace {

namespace fs = std::filesystem;

TEST(BookVfs, AWalThatAppearsAfterTheBookWasOpenedIsNotRead) {
  char templ[] = "/tmp/tarvo-vfs-test-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const fs::path dir = templ;
  const std::string book = (dir / "book.db").string(), copy = (dir / "copy.db").string();
  {
    Db db(book, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    init_schema(db);
    db.exec("INSERT INTO payroll_types (id, divisor) VALUES ('T1', 30)");
  }
  fs::copy_file(book, copy);
  // The copy in WAL mode, its change only in its -wal, taken while it is open.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &other), SQLITE_OK);
  for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                          "UPDATE payroll_types SET divisor = 99"}) {
    ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

  Result<Db> opened = open_book(book, false);
  ASSERT_TRUE(opened) << opened.failure().message;
  fs::copy_file(copy + "-wal", book + "-wal");
  sqlite3_close(other);
  std::string read;
  try {
    Stmt q(opened->get(), "SELECT divisor FROM payroll_types");
    read = q.step() ? std::to_string(q.real(0)) : "no row";
  } catch (const DbError& e) {
    read = e.what();
  }
  EXPECT_NE(read.find(book + "-wal appeared beside the book"), std::string::npos) << read;
  fs::remove_all(dir);
}

// A second connection opened while the first reads: the first keeps its read lock, so another
// process cannot write the book under it. The system drops every POSIX lock a process holds on
// a file when any descriptor of that file is closed, so the look at the book's header must not
// be an open() and close() of its own.
TEST(BookVfs, OpeningTheBookAgainKeepsTheLocksOfTheConnectionsOpen) {
  char templ[] = "/tmp/tarvo-vfs-test-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const fs::path dir = templ;
  const std::string book = (dir / "book.db").string();
  {
    Db db(book, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    init_schema(db);
  }
  Result<Db> reader = open_book(book, false);
  ASSERT_TRUE(reader) << reader.failure().message;
  reader->exec("BEGIN");
  Stmt q(reader->get(), "SELECT count(*) FROM payroll_types");  // takes the read lock
  ASSERT_TRUE(q.step());
  Result<Db> again = open_book(book, false);
  ASSERT_TRUE(again) << again.failure().message;
  // Another process that would write: its exclusive lock must wait for the reader.
  const std::string write =
      "sqlite3 " + book + " 'PRAGMA busy_timeout = 0' 'BEGIN EXCLUSIVE' 'COMMIT' >/dev/null 2>&1";
  EXPECT_NE(std::system(write.c_str()), 0) << "the book was written while a connection read it";
  q.reset();
  reader->exec("COMMIT");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvo::app

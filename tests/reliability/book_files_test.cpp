// What lies beside a book. tarvo keeps every book in SQLite's rollback-journal mode and never
// writes a WAL: a BOOK-wal beside a book would be read by SQLite as part of the book (a dry
// run would show the amounts it holds, and the next command that writes would make them the
// book's), so a book with a -wal or -shm beside it, or whose header says WAL, is refused by
// every command before SQLite opens it: exit 2, one line that says what to remove, and the
// book and the files beside it byte for byte as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "book_checksum.h"
#include "cli_harness.h"

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

class BookFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    master_ = make_book(*dir_, 3);
    // A copy of the book in WAL mode whose -wal holds other amounts, committed and never
    // checkpointed: its -wal and -shm are taken while the copy is still open.
    const std::string copy = dir_->file("copy.db");
    copy_file(master_, copy);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, "PRAGMA wal_autocheckpoint = 0");
    exec(db, "UPDATE loans SET monto = monto * 100, tasa_int = 90");
    exec(db, "UPDATE balances SET balance = balance * 100");
    copy_file(copy + "-wal", dir_->file("planted-wal"));
    copy_file(copy + "-shm", dir_->file("planted-shm"));
    sqlite3_close(db);
    // A book whose header says WAL (the copy, after its connection checkpointed and closed).
    wal_book_ = new std::string(copy);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    delete wal_book_;
    wal_book_ = nullptr;
  }

  TempDir d_;
  static inline TempDir* dir_ = nullptr;
  static inline std::string master_;
  static inline std::string* wal_book_ = nullptr;
};

TEST_F(BookFilesTest, ABookWithAWalOrInWalModeIsRefused) {
  ASSERT_NE(wal_book_, nullptr);
  ASSERT_FALSE(fs::exists(*wal_book_ + "-wal"));
  struct Case {
    const char* name;
    std::function<void(const std::string& book)> place;
    const char* says;  // in the one line: what to remove, or what is wrong
  };
  const Case cases[] = {
      {"a -wal from a WAL copy holding other amounts",
       [](const std::string& b) {
         copy_file(master_, b);
         copy_file(dir_->file("planted-wal"), b + "-wal");
       },
       "remove BOOK-wal and run"},
      {"a -wal and its -shm",
       [](const std::string& b) {
         copy_file(master_, b);
         copy_file(dir_->file("planted-wal"), b + "-wal");
         copy_file(dir_->file("planted-shm"), b + "-shm");
       },
       "remove BOOK-wal and BOOK-shm and run"},
      {"an empty -wal",
       [](const std::string& b) {
         copy_file(master_, b);
         write_file(b + "-wal", "");
       },
       "remove BOOK-wal and run"},
      {"a -shm alone",
       [](const std::string& b) {
         copy_file(master_, b);
         copy_file(dir_->file("planted-shm"), b + "-shm");
       },
       "remove BOOK-shm and run"},
      {"a header that says WAL", [](const std::string& b) { copy_file(*wal_book_, b); },
       "its header says WAL"},
  };
  const std::string csv = d_.file("loans.csv");
  write_file(csv, "loan,employee,payroll_type,config,f_ini_int,monto\nPR-9,E-9,T1,CP,,5\n");
  for (const Case& c : cases) {
    const std::string book = d_.file("case" + std::to_string(&c - cases) + ".db");
    c.place(book);
    const auto sum = [&book](const char* beside) {
      return fs::exists(book + beside) ? file_checksum(book + beside) : "absent";
    };
    const std::string before = file_checksum(book), wal = sum("-wal"), shm = sum("-shm");
    std::string says = c.says;
    for (std::size_t at; (at = says.find("BOOK")) != std::string::npos;) says.replace(at, 4, book);
    const std::vector<std::vector<std::string>> commands = {
        {"run", book, "--period", "P1", "--dry-run"},
        {"periods", book},
        {"run", book, "--period", "P1"},
        {"import", book, "loans", csv},
    };
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(c.name) + ": " + args[0] + (args.size() > 4 ? " " + args[4] : ""));
      const Outcome o = run(args);
      EXPECT_EQ(o.exit_code, 2) << o.err;
      EXPECT_TRUE(one_message_line(o.err)) << o.err;
      EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
      EXPECT_TRUE(o.out.empty()) << o.out.substr(0, 300);
      EXPECT_EQ(file_checksum(book), before);
      EXPECT_EQ(sum("-wal"), wal);
      EXPECT_EQ(sum("-shm"), shm);
      EXPECT_FALSE(fs::exists(book + "-journal"));
    }
  }
}

}  // namespace
}  // namespace tarvo::testing

// One failure of SQLite on the book reads the same whichever command meets it: "tarvo: BOOK: "
// and the failure's words, with only what the command itself must add (import: that nothing
// was imported, since its confirmation may already stand on standard output). Every command
// that writes the book meets a book that cannot be written (a read-only mount) and another
// command holding the book's write lock past the busy wait (exit 1); every command that reads
// or writes one meets a book whose tables' pages are damaged after it was opened (exit 2). The
// book is left as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <utility>
#include <vector>

#include "book_checksum.h"
#include "cli_harness.h"

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

// The commands that write a book, on the demo book: its first month run and closed, the next
// one run.
struct Command {
  const char* name;
  std::vector<std::string> (*args)(const std::string& book, const std::string& csv);
  const char* adds;  // after the failure's words
};
const Command kCommands[] = {
    {"run",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"run", b, "--period", "2026-01", "--format", "csv"};
     },
     ""},
    {"import",
     [](const std::string& b, const std::string& csv) -> std::vector<std::string> {
       return {"import", b, "loans", csv};
     },
     "; nothing imported"},
    {"set",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"set", b, "MSPDEBUGINT", "S"};
     },
     ""},
    {"close",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"close", b, "--period", "2026-01"};
     },
     ""},
    {"reopen",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"reopen", b, "--period", "2025-12"};
     },
     ""},
};

// The commands that only read a book.
const Command kReaders[] = {
    {"periods",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"periods", b};
     },
     ""},
    {"runs",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"runs", b};
     },
     ""},
    {"settings",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"settings", b};
     },
     ""},
    {"diff",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"diff", b, "--period", "2026-01"};
     },
     ""},
    {"results",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"results", b, "--period", "2026-01"};
     },
     ""},
    {"explain",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"explain", b, "--period", "2026-01", "--loan", "PR-0001"};
     },
     ""},
    {"export",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"export", b, "loans"};
     },
     ""},
    {"dry run",
     [](const std::string& b, const std::string&) -> std::vector<std::string> {
       return {"run", b, "--period", "2026-01", "--dry-run"};
     },
     ""},
};

// Overwrites the page header of every table's root page: the book opens (its schema is on the
// first page), and the first read of any table fails.
void damage_tables(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size) "
                               "FROM sqlite_schema WHERE type = 'table' AND rootpage > 1",
                               -1, &q, nullptr),
            SQLITE_OK);
  std::vector<std::pair<long, long>> pages;
  while (sqlite3_step(q) == SQLITE_ROW) {
    pages.emplace_back(sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 1));
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  ASSERT_FALSE(pages.empty());
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [page, size] : pages) {
    f.seekp((page - 1) * size);
    f.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
  }
}

class FailureWordsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const Outcome demo = run({"-q", "demo", dir_->file("demo")});
    ASSERT_EQ(demo.exit_code, 0) << demo.err;
    master_ = dir_->file("demo/book.db");
    csv_ = dir_->file("loans.csv");
    write_file(csv_,
               "loan,employee,payroll_type,config,f_ini_int,monto\n"
               "PR-9001,E-9001,MEN,STD,2025-12-01,1000\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Each command's outcome: the exit code and the one line "tarvo: BOOK: " says, then what
  // the command adds.
  static void expect_same_words(std::span<const Command> commands,
                                const std::vector<Outcome>& outcomes, const std::string& book,
                                int exit_code, const std::string& says) {
    ASSERT_EQ(outcomes.size(), commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(commands[i].name);
      EXPECT_FALSE(outcomes[i].hung);
      EXPECT_EQ(outcomes[i].exit_code, exit_code) << outcomes[i].err;
      EXPECT_EQ(outcomes[i].err, "tarvo: " + book + ": " + says + commands[i].adds + "\n");
    }
  }
  static std::vector<Outcome> run_each(std::span<const Command> commands, const std::string& book) {
    std::vector<Outcome> outcomes;
    for (const Command& c : commands) outcomes.push_back(run(c.args(book, csv_)));
    return outcomes;
  }

  TempDir d_;
  static inline TempDir* dir_ = nullptr;
  static inline std::string master_, csv_;
};

TEST_F(FailureWordsTest, ABookThatCannotBeWritten) {
  // A read-only mount; without the right to mount, a file without write permission (which
  // only a user other than root is held to).
  const std::string mnt = d_.file("ro");
  fs::create_directory(mnt);
  const bool mounted = ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=8m") == 0;
  struct Unmount {
    std::string at;
    ~Unmount() {
      if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{mounted ? mnt : std::string()};
  const std::string book = mnt + "/book.db";
  copy_file(master_, book);
  const std::string sum = book_checksum(book);
  const bool read_only =
      mounted ? ::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0
              : ::geteuid() != 0 && ::chmod(book.c_str(), 0444) == 0;
  if (!read_only) GTEST_SKIP() << "root without mounting: no book here that cannot be written";
  expect_same_words(kCommands, run_each(kCommands, book), book, 1,
                    "the book cannot be written, it is read-only (attempt to write a readonly "
                    "database): give write access to it and its folder (or run this as a user "
                    "who has it) and run this again");
  EXPECT_EQ(book_checksum(book), sum);
}

TEST_F(FailureWordsTest, AWriteLockHeldPastTheWait) {
  const std::string book = d_.file("book.db");
  copy_file(master_, book);
  const std::string sum = book_checksum(book);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(book.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // All at once: one busy wait for them all.
  std::vector<Child> children;
  for (const Command& c : kCommands) children.push_back(start(c.args(book, csv_)));
  std::vector<Outcome> outcomes;
  for (Child& c : children) outcomes.push_back(finish(c));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  expect_same_words(kCommands, outcomes, book, 1,
                    "another tarvo command is writing the book; try again (database is locked)");
  EXPECT_EQ(book_checksum(book), sum);
}

TEST_F(FailureWordsTest, ADamagedBook) {
  const std::string book = d_.file("book.db");
  copy_file(master_, book);
  damage_tables(book);
  const std::string sum = read_file(book);
  const std::string says =
      "its file is damaged (database disk image is malformed): put back a copy of the book from "
      "before the damage";
  expect_same_words(kReaders, run_each(kReaders, book), book, 2, says);
  expect_same_words(kCommands, run_each(kCommands, book), book, 2, says);
  EXPECT_EQ(read_file(book), sum);
}

}  // namespace
}  // namespace tarvo::testing

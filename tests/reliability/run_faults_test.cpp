// Faults during `tarvo run`: the disk fills up, another process holds the book locked, the
// process is killed in the middle, the book is not a book or is damaged. Each must leave the
// book exactly as it was (the fingerprint of every table, or the file's bytes when SQLite
// cannot read it) and, where the process lives to say so, end with one line on standard
// error and a non-zero exit code. After a fault the book must still run, and give exactly the
// rows that a book that never saw the fault gives: no row lost, none doubled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "book_checksum.h"
#include "cli_harness.h"

namespace tarvo::testing {
namespace {

// Enough loans that a run writes several times the 64 KiB output buffer, so that a kill
// can land well inside it.
constexpr int kLoans = 4000;

class RunFaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    master_dir_ = new TempDir;
    master_ = make_book(*master_dir_, kLoans);
    master_sum_ = book_checksum(master_);
    // What a run that nothing disturbs prints and leaves behind.
    TempDir d;
    const std::string b = d.file("book.db");
    copy_file(master_, b);
    const Outcome o = run(run_args(b));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    clean_out_ = o.out;
    clean_sum_ = book_checksum(b);
  }
  static void TearDownTestSuite() {
    delete master_dir_;
    master_dir_ = nullptr;
  }

  static std::vector<std::string> run_args(const std::string& book) {
    return {"run", book, "--period", "P1", "--format", "csv"};
  }

  // A copy of the book in this test's own folder (or at `at`).
  std::string fresh_book(const std::string& at = {}) {
    const std::string b = at.empty() ? dir_.file("book.db") : at;
    copy_file(master_, b);
    return b;
  }

  // The book still runs, and ends as a book that never saw the fault ends.
  void expect_runs_cleanly(const std::string& book) {
    const Outcome o = run(run_args(book));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, clean_out_);
    EXPECT_EQ(book_checksum(book), clean_sum_);
  }

  void expect_failed_with_one_line(const Outcome& o) {
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.signal, 0) << "ended by signal " << o.signal;
    EXPECT_GT(o.exit_code, 0);
    EXPECT_TRUE(one_message_line(o.err)) << o.err;
  }

  TempDir dir_;
  static inline TempDir* master_dir_ = nullptr;
  static inline std::string master_, master_sum_, clean_out_, clean_sum_;
};

// A book on a file system too small for the run's results.
TEST_F(RunFaultsTest, DiskFullOnSmallTmpfs) {
  const std::string mnt = dir_.file("small");
  std::filesystem::create_directory(mnt);
  const auto size = std::filesystem::file_size(master_) + 64 * 1024;
  const std::string opts = "size=" + std::to_string(size);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, opts.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "); DiskFullByFileSizeLimit covers the fault";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string book = fresh_book(mnt + "/book.db");
  const Outcome o = run(run_args(book));
  expect_failed_with_one_line(o);
  EXPECT_NE(o.err.find("full"), std::string::npos) << o.err;
  EXPECT_EQ(book_checksum(book), master_sum_);
  // Room again: the same book now runs through.
  copy_file(book, dir_.file("book.db"));
  expect_runs_cleanly(dir_.file("book.db"));
}

// The same fault without privileges: no file of the run may grow past the book's size. The
// child starts with SIGXFSZ at its default action, as from a shell with `ulimit -f`: the run
// itself must turn the signal into a failed write, not die of it.
TEST_F(RunFaultsTest, DiskFullByFileSizeLimit) {
  const std::string book = fresh_book();
  const auto limit = static_cast<rlim_t>(std::filesystem::file_size(book));
  const Outcome o = run(run_args(book), [limit] {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
  });
  expect_failed_with_one_line(o);
  EXPECT_EQ(o.exit_code, 1) << o.err;
  EXPECT_EQ(book_checksum(book), master_sum_);
  expect_runs_cleanly(book);
}

// Another process holds the book: the run waits a bounded time, then gives up cleanly.
TEST_F(RunFaultsTest, BookLockedByAnotherProcess) {
  for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
    SCOPED_TRACE(lock);
    const std::string book = fresh_book();
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(book.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, lock, nullptr, nullptr, nullptr), SQLITE_OK);
    // An exclusive lock is taken only when the holder writes.
    ASSERT_EQ(sqlite3_exec(holder, "DELETE FROM results WHERE 0", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const Outcome o = run(run_args(book));
    expect_failed_with_one_line(o);
    EXPECT_NE(o.err.find("locked"), std::string::npos) << o.err;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(book_checksum(book), master_sum_);
    expect_runs_cleanly(book);
  }
}

// Too few files may be open for every calling thread's own connection to the book: the run
// fails with one line that names the book once, and writes nothing. Some limit between the
// fewest that a run needs to start and enough for all four threads is one where a calling
// thread cannot open the book.
TEST_F(RunFaultsTest, ThreadsThatCannotOpenTheBookNameItOnce) {
  const std::string book = fresh_book();
  int failed = 0;
  for (rlim_t files = 4; files <= 16; ++files) {
    SCOPED_TRACE(files);
    const Outcome o =
        run({"run", book, "--period", "P1", "--format", "csv", "--jobs", "4"}, [files] {
          const rlimit r{files, files};
          ::setrlimit(RLIMIT_NOFILE, &r);
        });
    if (o.exit_code == 0) break;  // enough for every thread: the book is run
    if (o.err.find("runtime error") != std::string::npos) {
      GTEST_SKIP() << "the sanitizers' checks need files of their own: " << o.err.substr(0, 200);
    }
    // Too few for the loader, the plug-in or the run's own connection: not this fault.
    if (o.err.find("unable to open database file") == std::string::npos) continue;
    ++failed;
    expect_failed_with_one_line(o);
    std::size_t named = 0;
    for (std::size_t at = o.err.find(book); at != std::string::npos; at = o.err.find(book, at + 1))
      ++named;
    EXPECT_EQ(named, 1u) << o.err;
    EXPECT_EQ(book_checksum(book), master_sum_);
  }
  EXPECT_GT(failed, 0) << "no limit kept a thread from opening the book";
}

// SIGKILL at several points of the output: the transaction never committed, so the journal
// rolls the book back on its next use.
TEST_F(RunFaultsTest, KilledInTheMiddleOfTheRun) {
  ASSERT_GT(clean_out_.size(), std::size_t{4} << 16) << "the run is too short to kill inside";
  for (double share : {0.0, 0.25, 0.5, 0.75}) {
    SCOPED_TRACE(share);
    const std::string book = fresh_book();
    Child c = start(run_args(book));
    const std::string seen =
        read_out(c, 1 + static_cast<std::size_t>(share * static_cast<double>(clean_out_.size())));
    ASSERT_LT(seen.size(), clean_out_.size()) << "the run ended before the kill";
    ::kill(c.pid, SIGKILL);
    const Outcome o = finish(c, seen);
    EXPECT_EQ(o.signal, SIGKILL);
    EXPECT_EQ(book_checksum(book), master_sum_);
    expect_runs_cleanly(book);
  }
}

// Not an SQLite file, or one that SQLite cannot read: one line, and the file untouched.
TEST_F(RunFaultsTest, NotABookOrDamaged) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
  };
  const auto damaged = [](const std::string& path, bool truncate) {
    copy_file(master_, path);
    const auto size = std::filesystem::file_size(path);
    if (truncate) {
      std::filesystem::resize_file(path, size / 2);
      return;
    }
    // Every b-tree page's header after the first page: no table can be read.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (std::uintmax_t at = 4096; at < size; at += 4096) {
      f.seekp(static_cast<std::streamoff>(at));
      f.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    }
  };
  const Case cases[] = {
      {"text file", [](const std::string& p) { write_file(p, "loan,employee\nPR-1,E-1\n"); }},
      {"empty file", [](const std::string& p) { write_file(p, ""); }},
      {"random bytes",
       [](const std::string& p) {
         std::string s;
         for (int i = 0; i < 8192; ++i) s += static_cast<char>((i * 7919) % 251);
         write_file(p, s);
       }},
      {"SQLite file that is not a book",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr,
                      nullptr);
         sqlite3_close(db);
       }},
      {"book cut in half", [&](const std::string& p) { damaged(p, true); }},
      {"book with damaged pages", [&](const std::string& p) { damaged(p, false); }},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file(std::string("case-") + std::to_string(&c - cases));
    c.make(path);
    const bool is_dir = std::filesystem::is_directory(path);
    const std::string before = is_dir ? "" : file_checksum(path);
    const Outcome o = run(run_args(path));
    expect_failed_with_one_line(o);
    EXPECT_TRUE(o.out.empty()) << o.out.substr(0, 200);
    if (!is_dir) {
      EXPECT_EQ(file_checksum(path), before);
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  }
}

}  // namespace
}  // namespace tarvo::testing

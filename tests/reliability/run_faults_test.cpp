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

// A run killed after SQLite began to write its changes into the book itself (its page cache
// full) leaves a hot journal: the pages as they were before the run, to be written back before
// anything reads the book. The commands that only read (periods, a dry run) restore the book
// first when they can write it, and otherwise say in one line what to do and touch nothing.
class HotJournalTest : public ::testing::Test {
 protected:
  // Enough loans that a run's changes outgrow its 16 MiB page cache before it ends.
  static constexpr const char* kLoans = "300000";

  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string book = dir_->file("book.db");
    const Outcome gen = run({"gen", book, "--loans", kLoans, "--entries", "0"});
    ASSERT_EQ(gen.exit_code, 0) << gen.err;
    clean_sum_ = book_checksum(book);
    for (const auto& args : commands(book)) {
      const Outcome o = run(args);
      ASSERT_EQ(o.exit_code, 0) << o.err;
      clean_out_.push_back(o.out);
    }
    // The run, killed as soon as its journal is hot.
    const std::string hot = dir_->file("hot.db");
    copy_file(book, hot);
    Child c = start({"run", hot, "--period", "2026-01", "--format", "csv", "--jobs", "1"});
    std::string seen;
    while (!journal_is_hot(hot)) {
      const std::string more = read_out(c, 1 << 16);
      // Said by each test rather than asserted here: a failed suite set-up shows as skipped.
      if (more.empty()) {
        finish(c, seen);
        return;
      }
      seen += more;
    }
    ::kill(c.pid, SIGKILL);
    ASSERT_EQ(finish(c, seen).signal, SIGKILL);
    hot_ = new std::string(hot);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    delete hot_;
    hot_ = nullptr;
  }

  static std::vector<std::vector<std::string>> commands(const std::string& book) {
    return {{"periods", book, "--format", "csv"},
            {"run", book, "--period", "2026-01", "--format", "csv", "--dry-run"}};
  }

  // SQLite's journal magic at the start of the journal: the journal was synced to be played
  // back, so the book's file holds pages of the unfinished run.
  static bool journal_is_hot(const std::string& book) {
    std::ifstream j(book + "-journal", std::ios::binary);
    char magic[8] = {};
    return j.read(magic, sizeof magic) &&
           std::memcmp(magic, "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", sizeof magic) == 0;
  }

  // The killed run's book and journal, copied to `book` and its journal, the journal last
  // written at 2026-01-15 08:30:00 UTC.
  static void copy_hot(const std::string& book) {
    copy_file(*hot_, book);
    copy_file(*hot_ + "-journal", book + "-journal");
    const timespec written[2] = {{1768465800, 0}, {1768465800, 0}};
    ::utimensat(AT_FDCWD, (book + "-journal").c_str(), written, 0);
  }
  static void in_utc() { ::setenv("TZ", "UTC", 1); }
  // The one line that tells of the journal played back.
  static std::string undone(const std::string& book) {
    return "tarvo: " + book + ": an unfinished write was undone (its journal " + book +
           "-journal, last written 2026-01-15 08:30:00 +0000): the book is as it was before " +
           "that write\n";
  }

  TempDir d_;
  static inline TempDir* dir_ = nullptr;
  static inline std::string* hot_ = nullptr;
  static inline std::string clean_sum_;
  static inline std::vector<std::string> clean_out_;
};

TEST_F(HotJournalTest, ReadOnlyCommandsRestoreAWritableBookFirst) {
  ASSERT_NE(hot_, nullptr) << "the run ended before its journal was hot";
  const auto cmds = commands(d_.file("book.db"));
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    SCOPED_TRACE(cmds[i][0]);
    const std::string book = d_.file("book.db");
    copy_hot(book);
    const Outcome o = run(cmds[i], in_utc);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err, undone(book));
    EXPECT_TRUE(o.out == clean_out_[i]) << o.out.substr(0, 200);
    EXPECT_FALSE(std::filesystem::exists(book + "-journal"));
    EXPECT_EQ(book_checksum(book), clean_sum_);
    // Told once: the next command finds nothing to undo.
    EXPECT_EQ(run(cmds[i]).err, "");
  }
}

TEST_F(HotJournalTest, AWritingCommandRestoresTheBookAndSaysSo) {
  ASSERT_NE(hot_, nullptr) << "the run ended before its journal was hot";
  const std::string book = d_.file("book.db"), csv = d_.file("settings.csv");
  copy_hot(book);
  write_file(csv, "scope,name,value\nE-7,MSP:TpCalcInt,D\n");
  const Outcome o = run({"import", book, "settings", csv, "--update"}, in_utc);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, undone(book));
  EXPECT_FALSE(std::filesystem::exists(book + "-journal"));
}

TEST_F(HotJournalTest, ReadOnlyCommandsSayWhatToDoWhenTheBookCannotBeWritten) {
  ASSERT_NE(hot_, nullptr) << "the run ended before its journal was hot";
  // A folder that cannot be written: a read-only mount where mounting is allowed, else a
  // folder without write permission (which does not hold for root).
  const std::string mnt = d_.file("ro");
  std::filesystem::create_directory(mnt);
  const std::string book = mnt + "/book.db";
  const auto size = 2 * std::filesystem::file_size(*hot_) + (1 << 20);
  const bool mounted =
      ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) == 0;
  struct Unmount {
    std::string at;
    ~Unmount() {
      if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{mounted ? mnt : std::string()};
  copy_hot(book);
  if (mounted) {
    ASSERT_EQ(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  } else if (::geteuid() != 0) {
    std::filesystem::permissions(mnt, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  } else {
    GTEST_SKIP() << "root without mounting: no folder here that cannot be written";
  }
  const std::string book_sum = file_checksum(book), journal_sum = file_checksum(book + "-journal");
  for (const auto& args : commands(book)) {
    SCOPED_TRACE(args[0]);
    const Outcome o = run(args);
    EXPECT_EQ(o.exit_code, 1) << o.err;
    EXPECT_TRUE(one_message_line(o.err)) << o.err;
    EXPECT_NE(o.err.find(book + "-journal"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("needs write access to the book and its folder"), std::string::npos)
        << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out.substr(0, 200);
    EXPECT_EQ(file_checksum(book), book_sum);
    EXPECT_EQ(file_checksum(book + "-journal"), journal_sum);
  }
  if (!mounted) {
    std::filesystem::permissions(mnt, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

}  // namespace
}  // namespace tarvo::testing

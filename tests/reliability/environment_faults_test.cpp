// Faults of the environment that are not the book's, met by `tarvo run`: SQLite's temporary
// folder full or a file-size limit met by a temporary file, a thread that cannot start,
// another command holding the book past the busy wait, memory short for the threads of a run.
// Each ends the command with exit code 1 and one line that says what failed and where, never a
// signal, and the book exactly as it was; the same run without the fault then runs through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "book_checksum.h"
#include "cli_harness.h"

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

// AddressSanitizer maps terabytes of shadow memory: a limit on the address space (`ulimit -v`)
// leaves it none to start with.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitsWork = false;
#else
constexpr bool kAddressSpaceLimitsWork = true;
#endif

std::function<void()> limits(rlim_t address_space, rlim_t stack = 0) {
  return [=] {
    if (stack) {
      const rlimit s{stack, stack};
      ::setrlimit(RLIMIT_STACK, &s);
    }
    const rlimit as{address_space, address_space};
    ::setrlimit(RLIMIT_AS, &as);
  };
}

class EnvironmentFaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    master_ = dir_->file("book.db");
    // Enough loans that a writing run on several threads stages several MiB of rows in its
    // temporary database, past what SQLite keeps of it in memory, and short schedules, so
    // that those rows outgrow the whole book (a file-size limit just above the book is met
    // by the temporary file first).
    const Outcome gen = run({"gen", master_, "--loans", "30000", "--entries", "1"});
    ASSERT_EQ(gen.exit_code, 0) << gen.err;
    master_sum_ = book_checksum(master_);
    dry_out_ = run(args(master_, 1, true)).out;
    const std::string b = dir_->file("clean.db");
    copy_file(master_, b);
    const Outcome o = run(args(b, 1, false));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    run_out_ = o.out;
    clean_sum_ = book_checksum(b);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::vector<std::string> args(const std::string& book, int jobs, bool dry) {
    std::vector<std::string> a = {"run",      book,  "--period", "2026-01",
                                  "--format", "csv", "--jobs",   std::to_string(jobs)};
    if (dry) a.push_back("--dry-run");
    return a;
  }

  std::string fresh_book() {
    const std::string b = d_.file("book.db");
    copy_file(master_, b);
    return b;
  }

  // Exit 1, one line that says `what`, the book as it was.
  void expect_failed(const Outcome& o, const std::string& book, const std::string& what) {
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.signal, 0) << "ended by signal " << o.signal;
    EXPECT_EQ(o.exit_code, 1) << o.err;
    EXPECT_TRUE(one_message_line(o.err)) << o.err;
    EXPECT_NE(o.err.find(what), std::string::npos) << o.err;
    EXPECT_EQ(book_checksum(book), master_sum_);
  }

  TempDir d_;
  static inline TempDir* dir_ = nullptr;
  static inline std::string master_, master_sum_, dry_out_, run_out_, clean_sum_;
};

// The staged rows of a writing run on several threads spill into SQLite's temporary folder,
// not into the book: when that file fails, the message names the folder and the variable that
// chose it, and does not blame the book.
TEST_F(EnvironmentFaultsTest, ATemporaryFileThatFailsIsNotTheBook) {
  const std::string small = d_.file("small"), roomy = d_.file("roomy");
  fs::create_directories(small);
  fs::create_directories(roomy);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    std::printf("  [ skipped ] a full temporary folder: cannot mount a tmpfs here\n");
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const bool mounted = fs::space(small).capacity <= (1 << 20);
  const std::string book = fresh_book();
  const auto limit = static_cast<rlim_t>(fs::file_size(book) + (256 << 10));
  struct Case {
    const char* name;
    bool needs_mount;
    std::function<void()> before_exec;
    std::string says;  // besides "not the book"
  };
  const Case cases[] = {
      {"TMPDIR on a full file system", true, [&] { ::setenv("TMPDIR", small.c_str(), 1); },
       "temporary folder " + small + " (TMPDIR) failed"},
      {"SQLITE_TMPDIR on a full file system, before TMPDIR", true,
       [&] {
         ::setenv("TMPDIR", roomy.c_str(), 1);
         ::setenv("SQLITE_TMPDIR", small.c_str(), 1);
       },
       "temporary folder " + small + " (SQLITE_TMPDIR) failed"},
      {"a file-size limit that the book is below", false,
       [&] {
         ::setenv("TMPDIR", roomy.c_str(), 1);
         const rlimit r{limit, limit};
         ::setrlimit(RLIMIT_FSIZE, &r);
       },
       "temporary folder " + roomy + " (TMPDIR) failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_mount && !mounted) continue;
    const Outcome o = run(args(book, 4, false), c.before_exec);
    expect_failed(o, book, c.says);
    EXPECT_NE(o.err.find("not the book"), std::string::npos) << o.err;
  }
  const Outcome again = run(args(book, 4, false));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, run_out_);
  EXPECT_EQ(book_checksum(book), clean_sum_);
}

// Stacks of 1 GiB in an address space of 3: the third thread or so cannot start.
TEST_F(EnvironmentFaultsTest, AThreadThatCannotStartIsNamed) {
  if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "no address-space limit under a sanitizer";
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "writing run");
    const std::string book = fresh_book();
    const Outcome o = run(args(book, 8, dry), limits(rlim_t{3} << 30, rlim_t{1} << 30));
    expect_failed(o, book, "cannot start thread ");
    EXPECT_NE(o.err.find(" of 8: Resource temporarily unavailable"), std::string::npos) << o.err;
  }
}

// A run's CSV waits in a temporary file past a megabyte until the run has succeeded: when
// that file meets the file-size limit, the run fails, saying so, and writes none of its rows.
// (A dry run, which writes no other file.)
TEST_F(EnvironmentFaultsTest, AnOutputThatCannotBeHeldIsNamedAndNothingIsWritten) {
  ASSERT_GT(dry_out_.size(), std::size_t{1} << 20);  // past what waits in memory
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    const std::string book = fresh_book();
    const Outcome o = run(args(book, jobs, true), [] {
      const rlimit r{512 << 10, 512 << 10};
      ::setrlimit(RLIMIT_FSIZE, &r);
    });
    expect_failed(o, book, "cannot hold the output in a temporary file: File too large");
    EXPECT_TRUE(o.out.empty()) << o.out.substr(0, 200);
  }
}

// Another connection holds the book past the busy wait (5 s): one that writes it (which a
// reader waits for too), or one that reads it (which a writer's commit waits for, after the
// run's rows are written: the run says they were not posted).
TEST_F(EnvironmentFaultsTest, ALockHeldPastTheWaitSaysTryAgain) {
  struct Case {
    const char* name;
    const char* hold;  // the other connection's statements, its transaction left open
    std::vector<std::string> (*command)(const std::string& book);
    const char* says;
  };
  const Case cases[] = {
      {"a command that reads, and a writing run", "BEGIN; SELECT count(*) FROM loans",
       [](const std::string& b) { return args(b, 1, false); },
       "another tarvo command is reading the book; try again (database is locked); the run was "
       "not posted: the rows written are not the book's"},
      {"a command that writes, and a dry run", "BEGIN EXCLUSIVE; DELETE FROM results WHERE 0",
       [](const std::string& b) { return args(b, 1, true); },
       "another tarvo command is writing the book; try again"},
      {"a command that writes, and periods", "BEGIN EXCLUSIVE; DELETE FROM results WHERE 0",
       [](const std::string& b) {
         return std::vector<std::string>{"periods", b};
       },
       "another tarvo command is writing the book; try again"},
  };
  // All at once, each on a book of its own: one wait for the three (the run's output, which
  // fills its pipe, read first).
  struct Held {
    std::string book;
    sqlite3* holder = nullptr;
    Child child;
  };
  std::vector<Held> held;
  for (const Case& c : cases) {
    Held h{d_.file("held" + std::to_string(&c - cases) + ".db"), nullptr, {}};
    copy_file(master_, h.book);
    ASSERT_EQ(sqlite3_open_v2(h.book.c_str(), &h.holder, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h.holder, c.hold, nullptr, nullptr, nullptr), SQLITE_OK);
    h.child = start(c.command(h.book));
    held.push_back(std::move(h));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Held& h = held[static_cast<std::size_t>(&c - cases)];
    const Outcome o = finish(h.child);
    sqlite3_exec(h.holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(h.holder);
    expect_failed(o, h.book, c.says);
  }
}

// A run on many threads under a limit on its memory: it runs, or fails with one line; the
// process is never ended by a signal (an abort on a thread's first touch of its state).
TEST_F(EnvironmentFaultsTest, MemoryLimitsNeverEndTheProcess) {
  if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "no address-space limit under a sanitizer";
  struct Case {
    rlim_t kib;  // ulimit -v
    int jobs;
  };
  const Case cases[] = {{400000, 256},  {800000, 256},  {1200000, 256},
                        {1600000, 256}, {2400000, 256}, {4000000, 16}};
  int ran = 0;
  for (const Case& c : cases) {
    for (const bool dry : {true, false}) {
      SCOPED_TRACE("ulimit -v " + std::to_string(c.kib) + ", --jobs " + std::to_string(c.jobs) +
                   (dry ? ", dry run" : ""));
      const std::string book = fresh_book();
      const Outcome o = run(args(book, c.jobs, dry), limits(c.kib << 10));
      EXPECT_EQ(o.signal, 0) << o.err;
      ASSERT_TRUE(o.exit_code == 0 || o.exit_code == 1) << o.err;
      if (o.exit_code == 1) {
        EXPECT_TRUE(one_message_line(o.err)) << o.err;
        EXPECT_EQ(book_checksum(book), master_sum_);
        continue;
      }
      ++ran;
      EXPECT_EQ(o.out, dry ? dry_out_ : run_out_);
      EXPECT_EQ(book_checksum(book), dry ? master_sum_ : clean_sum_);
    }
  }
  EXPECT_GT(ran, 0) << "no limit of the table let the run through";
}

// No calling thread registers a thread-local destructor, whose registration glibc cannot
// fail but by ending the process when memory is short: with every such registration off the
// first thread made fatal, a run on several threads runs as on one.
TEST_F(EnvironmentFaultsTest, CallingThreadsKeepNothingThreadLocal) {
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "writing run");
    const std::string book = fresh_book();
    const Outcome o = run(args(book, 8, dry), [] {
      ::setenv("LD_PRELOAD", TARVO_TLS_FAULT, 1);
      const char* asan = std::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS",
               (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    });
    EXPECT_EQ(o.signal, 0) << o.err;
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, dry ? dry_out_ : run_out_);
    EXPECT_EQ(book_checksum(book), dry ? master_sum_ : clean_sum_);
  }
}

}  // namespace
}  // namespace tarvo::testing

// Faults of the environment while `tarvo import`, `init` and `demo` write a book: standard
// output that cannot be written, a full disk, a read-only or locked book, a journal that cannot
// be made. Each is a failure of the environment, not of the input: exit code 1 and one line
// that names the book and what failed and blames no CSV line, with nothing written into the
// book (import) and nothing left at the path (init). Running the command again when the fault
// is gone does the work once: no row is imported twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "book_checksum.h"
#include "cli_harness.h"

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

void stdout_to_full() {
  const int fd = ::open("/dev/full", O_WRONLY);
  ::dup2(fd, 1);
}
void stdout_closed() {
  ::close(1);
}
// No file may grow past `bytes`; a write past it fails with EFBIG instead of killing.
std::function<void()> file_size_limit(rlim_t bytes) {
  return [bytes] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &r);
  };
}

// A tmpfs at `at` of `bytes`, unmounted on destruction; mounted() false where this process may
// not mount.
class Tmpfs {
 public:
  // bytes 0: none.
  Tmpfs(const std::string& at, std::uintmax_t bytes) : at_(at) {
    if (bytes == 0) return;
    fs::create_directories(at);
    const std::string opts = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool resize(std::uintmax_t bytes) {
    const std::string opts = "size=" + std::to_string(bytes);
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT, opts.c_str()) == 0;
  }
  bool make_read_only() {
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string at_;
  bool mounted_ = false;
};

// What the command left in a folder other than `keep`: temporary files, journals.
std::vector<std::string> leftovers(const std::string& folder, const std::string& keep) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name != keep && name.rfind("case", 0) != 0 && name.find(".csv") == std::string::npos) {
      out.push_back(name);
    }
  }
  return out;
}

std::string loans_csv(int from, int n) {
  std::ostringstream s;
  s << "loan,employee,payroll_type,config,f_ini_int,monto\n";
  for (int i = from; i < from + n; ++i)
    s << "PR-9" << i << ",E-" << i << ",T1,CP,2025-12-01,1000\n";
  return s.str();
}

class BookFaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    master_dir_ = new TempDir;
    master_ = make_book(*master_dir_, 3);
  }
  static void TearDownTestSuite() {
    delete master_dir_;
    master_dir_ = nullptr;
  }

  void expect_environment_failure(const Outcome& o, const std::string& book, const std::string& csv,
                                  const std::string& what) {
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exit_code, 1) << o.err;
    EXPECT_TRUE(one_message_line(o.err)) << o.err;
    EXPECT_NE(o.err.find(what), std::string::npos) << o.err;
    if (what.find("standard output") == std::string::npos) {
      EXPECT_NE(o.err.find(book), std::string::npos) << "the book is not named: " << o.err;
    }
    if (!csv.empty()) {
      EXPECT_EQ(o.err.find(csv), std::string::npos) << "a CSV line is blamed: " << o.err;
    }
  }

  TempDir dir_;
  static inline TempDir* master_dir_ = nullptr;
  static inline std::string master_;
};

// import: the fault, then the same command again without it imports the rows once.
TEST_F(BookFaultsTest, ImportFailsWithTheBookAsItWas) {
  const std::string rows = loans_csv(0, 3000);  // enough that the book must grow
  struct Case {
    const char* name;
    const char* what;  // in the message
    // Puts the book (a copy of the master) where the case wants it; false: not possible here.
    std::function<bool(const std::string& book)> place;
    std::function<void()> before_exec = nullptr;
    std::vector<std::string> extra = {};  // after the file
    bool small_disk = false;  // the book on a tmpfs with room for little more than itself
  };
  const Case cases[] = {
      {"standard output full", "cannot write standard output", nullptr, stdout_to_full},
      {"standard output closed", "cannot write standard output", nullptr, stdout_closed},
      {"schedule appended, standard output full",
       "cannot write standard output",
       nullptr,
       stdout_to_full,
       {"--append"}},
      {"file-size limit", "ulimit -f", nullptr,
       file_size_limit(static_cast<rlim_t>(fs::file_size(master_)))},
      {"journal cannot be made", "journal",
       [](const std::string& book) { return fs::create_directory(book + "-journal"); }},
      {"disk full", "full", nullptr, nullptr, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(&c - cases);
    const std::string folder = dir_.file("case" + n);
    fs::create_directories(folder);
    Tmpfs disk(folder, c.small_disk ? fs::file_size(master_) + 16 * 1024 : 0);
    if (c.small_disk && !disk.mounted()) {
      std::printf("  [ skipped ] %s: cannot mount a tmpfs here\n", c.name);
      continue;
    }
    const std::string book = folder + "/book.db";
    copy_file(master_, book);
    const std::string before = book_checksum(book);
    if (c.place && !c.place(book)) {
      std::printf("  [ skipped ] %s: not possible here\n", c.name);
      continue;
    }
    const bool schedule = !c.extra.empty();
    const std::string csv = dir_.file("case" + n + (schedule ? "-schedule.csv" : "-loans.csv"));
    write_file(csv, schedule ? "loan,capital,cuota\nPR-000001,100,101\nPR-000002,100,102\n" : rows);
    std::vector<std::string> args = {"import", book, schedule ? "schedule" : "loans", csv};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome o = run(args, c.before_exec);
    expect_environment_failure(o, book, csv, c.what);
    // The confirmation is written before the commit; only a commit that then fails can leave
    // it on standard output, with the failure line after it.
    EXPECT_TRUE(o.out.empty() || o.err.find("nothing imported") != std::string::npos) << o.out;
    if (fs::is_directory(book + "-journal")) fs::remove(book + "-journal");
    EXPECT_EQ(book_checksum(book), before);
    // Again without the fault: once, exactly as into a book that never saw it.
    if (c.small_disk) {
      ASSERT_TRUE(disk.resize(64 << 20));
    }
    const std::string clean = dir_.file("clean" + n + ".db");
    copy_file(master_, clean);
    std::vector<std::string> clean_args = args;
    clean_args[1] = clean;
    ASSERT_EQ(run(clean_args).exit_code, 0);
    const Outcome again = run(args);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(book_checksum(book), book_checksum(clean));
  }
}

// A read-only or locked book is not written, and the message says why.
TEST_F(BookFaultsTest, ImportIntoABookThatCannotBeWritten) {
  const std::string csv = dir_.file("loans.csv");
  write_file(csv, loans_csv(0, 10));
  {
    SCOPED_TRACE("read-only");
    // A read-only mount; without the right to mount, a file without write permission (which
    // only a user other than root is held to).
    Tmpfs ro(dir_.file("ro"), 4 << 20);
    fs::create_directories(dir_.file("ro"));
    const std::string book = dir_.file("ro/book.db");
    copy_file(master_, book);
    const std::string before = book_checksum(book);
    const bool read_only =
        ro.mounted() ? ro.make_read_only() : ::geteuid() != 0 && ::chmod(book.c_str(), 0444) == 0;
    if (!read_only) {
      std::printf("  [ skipped ] read-only book: cannot mount a tmpfs here\n");
    } else {
      const Outcome o = run({"import", book, "loans", csv});
      expect_environment_failure(o, book, csv, "read-only");
      EXPECT_EQ(book_checksum(book), before);
    }
  }
  {
    SCOPED_TRACE("locked");
    const std::string book = dir_.file("locked.db");
    copy_file(master_, book);
    const std::string before = book_checksum(book);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(book.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Outcome o = run({"import", book, "loans", csv});
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    expect_environment_failure(o, book, csv, "locked");
    EXPECT_EQ(book_checksum(book), before);
  }
}

// init: nothing at the path afterwards, no temporary file left beside it.
TEST_F(BookFaultsTest, InitFailsLeavingNothing) {
  struct Case {
    const char* name;
    const char* what;
    std::function<void()> before_exec = nullptr;
    bool read_only_folder = false;
    std::uintmax_t disk = 0;  // a tmpfs of this size for the folder
  };
  const Case cases[] = {
      {"standard output full", "cannot write standard output", stdout_to_full},
      {"standard output closed", "cannot write standard output", stdout_closed},
      {"file-size limit", "ulimit -f", file_size_limit(8192)},
      {"read-only folder", "cannot", nullptr, true, 4 << 20},
      {"disk full", "full", nullptr, false, 16 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.file(std::string("init") + std::to_string(&c - cases));
    Tmpfs mnt(folder, c.disk);
    fs::create_directories(folder);
    // Without the right to mount, a folder without write permission serves as read-only (for a
    // user other than root).
    const bool ready = !c.disk || (mnt.mounted() ? !c.read_only_folder || mnt.make_read_only()
                                                 : c.read_only_folder && ::geteuid() != 0 &&
                                                       ::chmod(folder.c_str(), 0555) == 0);
    if (!ready) {
      std::printf("  [ skipped ] %s: cannot mount a tmpfs here\n", c.name);
      continue;
    }
    const std::string book = folder + "/book.db";
    const Outcome o = run({"init", book}, c.before_exec);
    expect_environment_failure(o, book, "", c.what);
    EXPECT_FALSE(fs::exists(book));
    EXPECT_EQ(leftovers(folder, "book.db"), std::vector<std::string>{});
  }
}

// Ten at once on one path: one makes the book, nine say that it exists; no other file stays.
TEST_F(BookFaultsTest, ConcurrentInitsMakeOneBook) {
  const std::string book = dir_.file("book.db");
  std::vector<Child> children;
  for (int i = 0; i < 10; ++i) children.push_back(start({"init", book}));
  int made = 0, exists = 0;
  for (Child& c : children) {
    const Outcome o = finish(c);
    if (o.exit_code == 0) ++made;
    if (o.exit_code == 2 && o.err.find("exists") != std::string::npos && one_message_line(o.err))
      ++exists;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(exists, 9);
  EXPECT_EQ(leftovers(dir_.path(), "book.db"), std::vector<std::string>{});
  EXPECT_EQ(run({"periods", book}).exit_code, 0);
}

// demo DIR never replaces a file it did not make, and never leaves a half-made book.
TEST_F(BookFaultsTest, DemoReplacesOnlyItsOwnBook) {
  struct Case {
    const char* name;
    std::function<void(const std::string& book)> place;  // what is at DIR/book.db before
    int exit_code;
    std::function<void()> before_exec = nullptr;
  };
  const Case cases[] = {
      {"a real book", [](const std::string& b) { copy_file(master_, b); }, 2},
      {"a text file", [](const std::string& b) { write_file(b, "my notes\n"); }, 2},
      {"an empty file", [](const std::string& b) { write_file(b, ""); }, 2},
      {"nothing, and the disk fills up", [](const std::string&) {}, 1, file_size_limit(16384)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.file(std::string("demo") + std::to_string(&c - cases));
    fs::create_directories(folder);
    const std::string book = folder + "/book.db";
    c.place(book);
    const bool existed = fs::exists(book);
    const std::string before = existed ? file_checksum(book) : "";
    const Outcome o = run({"demo", folder}, c.before_exec);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
    EXPECT_TRUE(one_message_line(o.err)) << o.err;
    EXPECT_EQ(fs::exists(book), existed);
    if (existed) {
      EXPECT_EQ(file_checksum(book), before);
      EXPECT_NE(o.err.find("is not a demo book; not replaced"), std::string::npos) << o.err;
    }
    EXPECT_EQ(leftovers(folder, "book.db"), std::vector<std::string>{});
  }
}

// Ten demos at once into one folder: each succeeds, one complete demo book stays, nothing else.
TEST_F(BookFaultsTest, ConcurrentDemosLeaveOneBook) {
  const std::string folder = dir_.file("demos");
  fs::create_directories(folder);
  std::vector<Child> children;
  for (int i = 0; i < 10; ++i) children.push_back(start({"demo", folder}));
  for (Child& c : children) {
    const Outcome o = finish(c);
    EXPECT_EQ(o.exit_code, 0) << o.err;
  }
  EXPECT_EQ(leftovers(folder, "book.db"), std::vector<std::string>{});
  const Outcome periods = run({"periods", folder + "/book.db", "--format", "csv"});
  EXPECT_EQ(periods.exit_code, 0) << periods.err;
  EXPECT_NE(periods.out.find("2026-01,"), std::string::npos);
  // And a demo book is replaced by the next demo.
  EXPECT_EQ(run({"demo", folder}).exit_code, 0);
}

}  // namespace
}  // namespace tarvo::testing

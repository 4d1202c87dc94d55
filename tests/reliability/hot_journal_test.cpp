// Faults during `tarvo run`: the hot journal of a run killed while it wrote into the book.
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

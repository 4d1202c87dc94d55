// SIGKILL during `tarvo close`: the close is one transaction, so the book is afterwards either
// fully closed or exactly as before it (the fingerprint of every table), never a close with
// some loans' last interest dates moved and others not.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include "book_checksum.h"
#include "cli_harness.h"

namespace tarvo::testing {
namespace {

TEST(CloseFaults, KilledDuringTheCloseLeavesItWholeOrUndone) {
  TempDir master_dir;
  const std::string master = make_book(master_dir, 4000);
  // Every loan by elapsed days, due in the period: the close moves all their dates.
  ASSERT_EQ(run({"set", master, "MSP:TpCalcInt", "D"}).exit_code, 0);
  const Outcome ran = run({"run", master, "--period", "P1", "--format", "csv"});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  const std::string before = book_checksum(master);
  std::string closed;
  {
    TempDir d;
    const std::string b = d.file("book.db");
    copy_file(master, b);
    const Outcome c = run({"close", b, "--period", "P1"});
    ASSERT_EQ(c.exit_code, 0) << c.err;
    ASSERT_NE(c.out.find("4000 elapsed-day loans moved forward"), std::string::npos) << c.out;
    closed = book_checksum(b);
  }
  ASSERT_NE(closed, before);

  int whole = 0, undone = 0;
  for (const long delay_us : {0L, 1000L, 3000L, 6000L, 10000L, 20000L, 40000L, 80000L}) {
    SCOPED_TRACE(delay_us);
    TempDir d;
    const std::string b = d.file("book.db");
    copy_file(master, b);
    Child c = start({"close", b, "--period", "P1"});
    const timespec ts{0, delay_us * 1000};
    ::nanosleep(&ts, nullptr);
    ::kill(c.pid, SIGKILL);
    finish(c);
    const std::string after = book_checksum(b);
    EXPECT_TRUE(after == before || after == closed) << after;
    if (after == closed) {
      ++whole;
      // Closed for good: a second close is refused, a reopen undoes it exactly.
      EXPECT_EQ(run({"close", b, "--period", "P1"}).exit_code, 2);
      ASSERT_EQ(run({"reopen", b, "--period", "P1"}).exit_code, 0);
    } else {
      ++undone;
    }
    // Either way the book closes cleanly now, to the same state as an undisturbed close.
    if (book_checksum(b) == before) {
      const Outcome again = run({"close", b, "--period", "P1"});
      EXPECT_EQ(again.exit_code, 0) << again.err;
      EXPECT_EQ(book_checksum(b), closed);
    }
  }
  EXPECT_EQ(whole + undone, 8);
}

}  // namespace
}  // namespace tarvo::testing

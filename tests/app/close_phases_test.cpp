// A close reads the book, and works out what it will post, without the write lock; it takes
// the lock only to write. Another command may write the book meanwhile (a clerk runs the
// month again): it is not kept waiting, and the close posts what the book holds once it
// writes, never the figures it read before the other command wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/book/book.h"
#include "app/month/period_close.h"
#include "stamped_cli.h"

namespace tarvo::app {
namespace {

class ClosePhases : public StampedCli {
 protected:
  // A generated book with January run.
  std::string ran_book(const std::string& name = "gen") {
    const std::string book = (dir / (name + ".db")).string();
    EXPECT_EQ(tarvo({"gen", book, "--loans", "60", "--entries", "12", "--seed", "5"}).code, 0);
    const Outcome run = tarvo({"run", book, "--period", "2026-01", "--on-halt", "continue"});
    EXPECT_EQ(run.code, 0) << run.err;
    return book;
  }

  // Closes January in process, calling between once the close has let go of the book.
  static Result<CloseSummary> close_january(const std::string& book,
                                            const std::function<void()>& between = {}) {
    Result<Db> db = open_book(book, true);
    if (!db) return db.failure();
    return close_period(*db, "2026-01", between);
  }

  // The first loan of January's ledger as a plain close posts it: its key and concept.
  std::pair<std::string, std::string> a_posted_loan(const std::string& book,
                                                    const std::string& copy) {
    std::filesystem::copy_file(book, copy);
    EXPECT_EQ(tarvo({"close", copy, "--period", "2026-01"}).code, 0);
    const std::string row =
        query(copy, "SELECT loan || ',' || concept FROM close_ledger ORDER BY loan LIMIT 1");
    const std::size_t comma = row.find(',');
    return {row.substr(0, comma), row.substr(comma + 1, row.size() - comma - 2)};
  }

  // Sets the loan's balance of the concept with import --update.
  void set_balance(const std::string& book, const std::pair<std::string, std::string>& loan,
                   const std::string& balance) {
    spit(dir / "balance.csv",
         "loan,concept,balance\n" + loan.first + "," + loan.second + "," + balance + "\n");
    const Outcome r =
        tarvo({"import", book, "balances", (dir / "balance.csv").string(), "--update"});
    EXPECT_EQ(r.code, 0) << r.err;
  }
};

// While the close reads, another connection may take the write lock (here it only begins a
// write transaction and rolls it back, without waiting: a run would begin the same way).
TEST_F(ClosePhases, AnotherCommandMayBeginToWriteWhileTheCloseReads) {
  const std::string book = ran_book();
  Db other(book, SQLITE_OPEN_READWRITE);
  sqlite3_busy_timeout(other.get(), 0);
  struct Tries {
    sqlite3* other;
    int begun = 0, refused = 0;
  } tries{other.get()};
  Result<Db> db = open_book(book, true);
  ASSERT_TRUE(db) << db.failure().message;
  sqlite3_progress_handler(
      db->get(), 2000,
      [](void* p) {
        auto* t = static_cast<Tries*>(p);
        if (sqlite3_exec(t->other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
          ++t->begun;
          sqlite3_exec(t->other, "ROLLBACK", nullptr, nullptr, nullptr);
        } else {
          ++t->refused;
        }
        return 0;
      },
      &tries);
  const Result<CloseSummary> closed = close_period(*db, "2026-01");
  sqlite3_progress_handler(db->get(), 0, nullptr, nullptr);
  ASSERT_TRUE(closed) << closed.failure().message;
  EXPECT_GT(tries.begun, 0) << tries.refused << " tries refused for the lock, none begun";
  EXPECT_EQ(query(book, "SELECT count(*) FROM closes"), "1\n");
}

// What another command writes between the close's reading and its writing. The close works
// it all out again from the book as it then is: the run that replaced the one it read, the
// balance changed since; or it refuses, posting nothing.
TEST_F(ClosePhases, WhatAnotherCommandWritesBetweenThePhasesIsWhatTheClosePostsFrom) {
  struct Case {
    const char* name;
    bool set_balance, run_again, every_time;
    const char* refused;  // nullptr: closed
  } cases[] = {
      {"the month run again", false, true, false, nullptr},
      {"a balance changed, the month run again", true, true, false, nullptr},
      {"a balance changed, not run again", true, false, false,
       "the book's inputs changed since its last run for"},
      {"another command writes every time", false, false, true,
       "another command wrote the book each time the close had worked out what to post (3 "
       "times): nothing was posted; close it again"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(++n);
    const std::string book = ran_book("gen" + id), plain = (dir / ("plain" + id + ".db")).string();
    const auto loan = a_posted_loan(book, plain);
    int calls = 0;
    std::string runs_before;
    const auto between = [&] {
      ++calls;
      if (calls > 1 && !c.every_time) return;
      if (c.set_balance) set_balance(book, loan, "5000");
      if (c.run_again) {
        // Not refused for the lock: the close holds none here.
        const Outcome r = tarvo({"run", book, "--period", "2026-01", "--on-halt", "continue"});
        EXPECT_EQ(r.code, 0) << r.err;
      }
      if (c.every_time) {
        Db other(book, SQLITE_OPEN_READWRITE);
        other.exec(
            "UPDATE settings SET description = description || '.' WHERE scope = '' AND "
            "name = 'tarvo.ledger'");
      }
      runs_before = query(book, "SELECT id FROM runs WHERE replaced_by IS NULL");
    };
    const Result<CloseSummary> closed = close_january(book, between);
    if (c.refused) {
      ASSERT_FALSE(closed);
      EXPECT_EQ(closed.failure().code, Exit::bad_input);
      EXPECT_NE(closed.failure().message.find(c.refused), std::string::npos)
          << closed.failure().message;
      EXPECT_EQ(query(book, "SELECT count(*) FROM closes"), "0\n");
      EXPECT_EQ(query(book, "SELECT count(*) FROM close_ledger"), "0\n");
      continue;
    }
    ASSERT_TRUE(closed) << closed.failure().message;
    EXPECT_EQ(calls, 2) << "worked out once more after the other command wrote";
    // The close is of the run in force, and posted the balance the book holds now.
    EXPECT_EQ(query(book, "SELECT run FROM closes"), runs_before);
    EXPECT_EQ(
        query(book, "SELECT balance_before FROM close_ledger WHERE loan = '" + loan.first + "'"),
        c.set_balance ? "5000.0\n"
                      : query(plain, "SELECT balance_before FROM close_ledger WHERE loan = '" +
                                         loan.first + "'"));
    // The rest as a close with nothing in between posts it.
    EXPECT_EQ(query(book, "SELECT count(*) FROM close_ledger"),
              query(plain, "SELECT count(*) FROM close_ledger"));
  }
}

}  // namespace
}  // namespace tarvo::app

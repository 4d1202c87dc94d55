// The loans of a run called on several threads at once, handed back in loan-key order.
//
// The period's loans are split by their keys into ranges of kRangeLoans loans (one walk of the
// index). Of N threads, thread t reads ranges t, t + N, t + 2N, ... through a connection of its
// own, loads each loan into its thread's host buffers and calls the plug-in, keeping what the
// call left: its rows (appended to a concept table of the thread's own), the loan record, the
// reasons its trace gave, the halt messages it raised, and a stored value a hook could not
// answer with. The run's thread takes the loans back range by range in key order, and so
// writes, asks and stores exactly what one thread calling them in order would. A thread holds
// at most kAhead ranges not yet taken, so memory does not grow with the book.
//
//   ParallelCalls calls(db, {book, period, entry, 8}, hooks);
//   while (const CalledLoan* c = calls.next()) { ... }   // key order
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/run/book_hooks.h"
#include "app/run/loan_cursor.h"
#include "app/run/loan_outcomes.h"
#include "app/run/period.h"
#include "app/run/run_summary.h"
#include "app/run/stored_value.h"
#include "export/tarvo.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "standin/concept_table.h"

namespace tarvo::app {

// One loan's call, as a calling thread kept it.
struct CalledLoan {
  LoadedLoan loan;  // key and employee view the strings below; the balance is not kept
  std::string key, employee;
  std::array<std::uint8_t, host::msp::kSize> msp{};  // as the call left it
  std::array<std::uint8_t, host::cmp::kSize> cmp{};  // as loaded
  double balance = 0;                                // O_SLDMSP's answer for its own concept
  tarvo_trace trace{};                               // as the call's trace gave it
  std::string defaults;                              // settings answered with their default
  std::size_t rows_from = 0, rows_to = 0;            // of its range's rows
  std::size_t halts_from = 0, halts_to = 0;          // of its range's halt messages
  std::optional<BadValue> bad;                  // a hook's; the run stops after the loan's halts
  std::optional<RunRecorder::Outcome> outcome;  // when asked for; its loan views key
};

class ParallelCalls {
 public:
  static constexpr std::size_t kRangeLoans = 1024;
  static constexpr std::size_t kAhead = 2;

  struct Setup {
    std::string book;  // opened read-only by each thread
    const Period& period;
    tarvo_entry entry;
    unsigned jobs;
    bool outcomes;  // each call's outcome for the run history (a writing run)
  };
  // db: the run's connection, for the split. hooks: the run's, which are given each range's
  // absent settings as it is taken. Throws DbError.
  ParallelCalls(Db& db, Setup setup, BookHooks& hooks);
  ~ParallelCalls();  // stops the threads and waits for them
  ParallelCalls(const ParallelCalls&) = delete;
  ParallelCalls& operator=(const ParallelCalls&) = delete;

  // The next loan in key order, or null after the last. Throws, where the loans met it, what a
  // thread met: BadValue from a loan's stored values, DbError, a book it could not open.
  const CalledLoan* next();
  std::span<const host::standin::ConceptRow> rows(const CalledLoan& c) const {
    return std::span(cur_.rows).subspan(c.rows_from, c.rows_to - c.rows_from);
  }
  std::span<const std::string> halts(const CalledLoan& c) const {
    return std::span(cur_.halts).subspan(c.halts_from, c.halts_to - c.halts_from);
  }

 private:
  struct Range {
    std::vector<CalledLoan> loans;
    std::vector<host::standin::ConceptRow> rows;
    std::vector<std::string> halts;
    BookHooks::AbsentSettings absent;
    std::exception_ptr error;  // after its loans
  };
  struct Lane {
    std::deque<Range> ready;
    std::thread thread;
  };
  KeyRange range(std::size_t r) const;
  void work(unsigned lane, BookHooks::Halt halt);
  // What the trace of the thread's current call gave.
  struct Traced {
    tarvo_trace trace{};
  };
  void call_range(std::size_t r, Db& db, host::standin::ThreadHost& h, BookHooks& hooks,
                  Traced& traced, Range& out);

  Setup setup_;
  BookHooks& run_hooks_;
  std::vector<std::string> bounds_;
  std::vector<Lane> lanes_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> stop_{false};  // set under mu_, read by the threads between loans
  std::size_t next_range_ = 0;     // the range next() takes after cur_
  Range cur_;
  std::size_t at_ = 0;  // in cur_.loans
  bool have_cur_ = false;
};

}  // namespace tarvo::app

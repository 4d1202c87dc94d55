// The loans of a run called on several threads at once, handed back in loan-key order.
//
// The period's loans are split by their keys into ranges of kRangeLoans loans, numbered in key
// order, as the threads go: a thread that is free takes the next range, finds its bounds by
// walking on the index (through a connection kept for that) and reads its loans through a
// connection of its own. It loads each loan into its thread's host buffers and calls the
// plug-in, keeping what the call left: its rows (appended to a concept table of the thread's
// own) and their text as the run's output writes it, the loan record, the reasons its trace
// gave, the halt messages it raised, and a stored value a hook could not answer with; and
// the findings its cursor told of the range's loans. The run's thread takes the ranges back in key
// order, and so writes, asks and stores exactly what one thread calling them in order would.
// No thread takes a range more than kAhead ranges per thread (kAheadWriting in a writing run)
// beyond the one the run's thread waits for, so memory does not grow with the book, and no
// thread waits for another's range.
//
//   ParallelCalls calls({book, period, entry, 8, false, text, 3}, hooks);
//   while (const CalledLoan* c = calls.next()) { ... }   // key order
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/book/book_check.h"
#include "app/book/sqlite_db.h"
#include "app/run/book_hooks.h"
#include "app/run/loan_cursor.h"
#include "app/run/loan_outcomes.h"
#include "app/run/period.h"
#include "app/run/run_output.h"
#include "app/run/run_summary.h"
#include "app/run/setting_reads.h"
#include "app/run/stored_value.h"
#include "export/tarvo.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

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
  std::size_t text_from = 0, text_to = 0;            // of its range's text
  std::optional<BadValue> bad;                  // a hook's; the run stops after the loan's halts
  std::optional<RunRecorder::Outcome> outcome;  // when asked for; its loan views key
  std::vector<std::uint8_t> call_value;  // with the outcome: MSP and trace as the book keeps them
};

class ParallelCalls {
 public:
  static constexpr std::size_t kRangeLoans = 1024;
  // Enough that a thread the system stops for a while (a busy machine) does not hold the
  // others: they go on with the ranges after its own. A writing run's own thread is slower
  // than the calling threads (it stores everything), so its window is always full, and a
  // deep one would only hold memory (a range with its outcomes and traces is about 1.5 MiB).
  static constexpr std::size_t kAhead = 8;
  static constexpr std::size_t kAheadWriting = 2;

  struct Setup {
    std::string book;  // opened read-only by each thread
    const Period& period;
    tarvo_entry entry;
    unsigned jobs;
    bool outcomes;               // each call's outcome for the run history (a writing run)
    const RowText& text;         // how the rows are written out
    std::size_t findings_named;  // of the loans with a finding, how many are named
  };
  // hooks: the run's, which are given each range's absent settings as it is taken. Throws
  // DbError.
  ParallelCalls(Setup setup, BookHooks& hooks);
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
  // The text of the loan's rows, and for a table their widths (one per column).
  std::string_view text(const CalledLoan& c) const {
    return std::string_view(cur_.text).substr(c.text_from, c.text_to - c.text_from);
  }
  std::span<const Table::Width> widths(const CalledLoan& c) const;
  // The findings of the loans taken so far (of every loan, after the last), the loans among
  // them that read a setting with a finding, and those not called (broken_loans.h).
  const LoanFindings& findings() const { return findings_; }
  const SettingReads& setting_reads() const { return setting_reads_; }
  const BrokenLoans& broken() const { return broken_; }

 private:
  struct Range {
    std::vector<CalledLoan> loans;
    std::vector<host::standin::ConceptRow> rows;
    std::vector<std::string> halts;
    std::string text;
    std::vector<Table::Width> widths;  // a table's: the columns of each loan in turn
    BookHooks::AbsentSettings absent;
    LoanFindings findings;
    SettingReads setting_reads;
    BrokenLoans broken;
    std::exception_ptr error;  // after its loans
  };
  struct Slot {
    bool ready = false;
    Range range;
  };
  // What a thread keeps across its ranges.
  struct Worker;
  // The next range's number and bounds, or nullopt when every range is taken or the run
  // stops.
  struct Claim {
    std::size_t number = 0;
    KeyRange keys;
    std::exception_ptr error;  // the split's: the range holds no loans, only this
  };
  std::optional<Claim> claim();
  void start_threads(unsigned jobs, BookHooks::Halt halt);
  void stop_threads();
  void work(BookHooks::Halt halt, host::standin::ThreadHost& h);
  void call_range(const KeyRange& keys, Worker& w, Range& out);

  Setup setup_;
  BookHooks& run_hooks_;
  std::vector<std::unique_ptr<host::standin::ThreadHost>> hosts_;  // one for each thread
  std::vector<std::thread> threads_;
  std::size_t window_ = 0;  // ranges that may be taken and not yet handed back

  // The split, under split_mu_: the walk of the index positioned on the first loan of the
  // next range (when split_row_), whose key is next_from_.
  std::mutex split_mu_;
  std::optional<Db> split_db_;
  std::optional<Stmt> split_;
  bool split_row_ = false;
  std::optional<std::string> next_from_;

  // Under mu_.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Slot> slots_;            // range r in slots_[r % window_]
  std::size_t claimed_ = 0;            // ranges taken by the threads
  std::size_t taken_ = 0;              // ranges taken back by next()
  std::optional<std::size_t> ranges_;  // how many, once the split has reached the last
  std::atomic<bool> stop_{false};      // set under mu_, read by the threads between loans

  Range cur_;
  std::size_t at_ = 0;  // in cur_.loans
  bool have_cur_ = false;
  LoanFindings findings_;
  SettingReads setting_reads_;
  BrokenLoans broken_;
};

}  // namespace tarvo::app

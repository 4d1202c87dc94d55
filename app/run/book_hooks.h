// The host hooks of one run over one book, installed on the calling thread's host:
//   O_SLDMSP  the balance of (loan, concept) from the balances table; the loan's own
//             installment-concept balance, which the loan cursor read, without a query;
//   LEERVSV   the setting of the loan's employee (scope = employee; EmployeeSettings walks
//             them alongside the loans) first, then the book's
//             (scope ''), held in memory; an absent one is recorded with what the caller
//             passed, and store_absent() writes it to the book (value = the default);
//   halt      the message on err with a line in plain words under it (halt_words.h), and
//             the choice of the run's --on-halt: go on, stop, or ask
//             on err and read the answer from in: e (end), g (go on), a (go on at this halt
//             and all the rest without asking); another answer asks again. The hook only records a
//             stop (it runs inside the plug-in's call and must not throw); the run acts on
//             stopped().
// For the run history, the hooks also keep what the current loan's call read and met: each
// setting with its answer (an absent one answers its default, which the run records), and
// each halt it went on past with the answer.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/run/employee_settings.h"
#include "app/run/halt_words.h"
#include "app/run/loan_cursor.h"
#include "app/run/progress.h"
#include "app/show/output.h"
#include "standin/thread_host.h"

namespace tarvo::app {

enum class OnHalt { ask, go_on, stop };

class BookHooks {
 public:
  struct Halt {
    OnHalt on_halt;
    Output& out;  // flushed before the message, so that the rows so far come first
    std::FILE* err;
    std::FILE* in;
    const Progress& progress;
    bool quiet = false;  // -q: a halt gone on past is not shown
  };

  // Installs the hooks on h; they are removed when this is destroyed.
  BookHooks(Db& db, host::standin::ThreadHost& h, Halt halt);
  ~BookHooks();
  BookHooks(const BookHooks&) = delete;
  BookHooks& operator=(const BookHooks&) = delete;

  // The loan the next call is for.
  void set_loan(const LoadedLoan& loan) {
    loan_ = &loan;
    reads_.clear();
    halts_.clear();
    loan_defaults_.clear();
  }
  struct Read {
    std::string name, answer;
  };
  struct HaltMet {
    std::string message;
    const char* answer;  // "continue" (--on-halt continue) or "go on" (asked)
  };
  // The settings the current loan's call read, in order, and the halts it went on past.
  const std::vector<Read>& reads() const { return reads_; }
  const std::vector<HaltMet>& halts() const { return halts_; }
  // The settings the current loan's call got its caller's default for, one a line.
  std::string_view loan_defaults() const { return loan_defaults_; }
  // A halt's answer was to stop the run.
  bool stopped() const { return stop_; }
  // How many halts were answered "go on" (by --on-halt continue or at the prompt).
  std::size_t halts_answered() const { return went_on_; }
  // After a call: throws the first stored value that a hook could not answer with (a hook runs
  // inside the plug-in's call and must not throw; it answered 0 or absent instead).
  void throw_bad_value() const {
    if (bad_) throw *bad_;
  }
  // Records the settings that were asked for and absent (INSERT OR IGNORE). Throws DbError.
  void store_absent(Db& db) const;

  // For a run that calls on several threads. On a calling thread: each halt message is kept
  // in *to, for the run's thread to answer in loan order, and not shown here; the bad value
  // and the absent settings are handed over instead of being thrown or stored.
  void defer_halts_to(std::vector<std::string>* to) { deferred_ = to; }
  const Halt& halt_setup() const { return halt_; }
  std::optional<BadValue> take_bad_value() { return std::exchange(bad_, std::nullopt); }
  struct Absent {
    std::string description, type_name, default_value;
  };
  using AbsentSettings = std::map<std::string, Absent>;
  AbsentSettings take_absent() { return std::exchange(absent_, {}); }
  // On the run's thread: a halt a calling thread kept, with the figures of its call, and the
  // settings it found absent (the first to ask for a name, in loan order, says what it is).
  void halt(std::string_view message, const HaltFigures& figures) { on_halt(message, &figures); }
  void add_absent(const AbsentSettings& absent) {
    for (const auto& [name, a] : absent) absent_.try_emplace(name, a);
  }

 private:
  double balance(std::string_view loan, std::string_view concept_code);
  std::optional<std::string> setting(const host::standin::SettingQuery& q);
  std::optional<std::string> book_setting(const host::standin::SettingQuery& q);
  // figures: null for a halt met inside the call, whose records the host holds.
  void on_halt(std::string_view message, const HaltFigures* figures = nullptr);
  bool ask();

  host::standin::ThreadHost& h_;
  Halt halt_;
  const LoadedLoan* loan_ = nullptr;
  Stmt balance_q_;
  std::unordered_map<std::string, std::string> book_settings_;
  Db& db_;
  EmployeeSettings employees_;
  Stmt scoped_q_;  // made when the walk first cannot answer
  std::map<std::string, Absent> absent_;
  bool stop_ = false;
  std::size_t went_on_ = 0;
  std::vector<Read> reads_;
  std::vector<HaltMet> halts_;
  std::string loan_defaults_;
  std::optional<BadValue> bad_;
  std::vector<std::string>* deferred_ = nullptr;
};

}  // namespace tarvo::app

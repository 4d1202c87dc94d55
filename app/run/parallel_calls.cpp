#include "app/run/parallel_calls.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/book/book.h"
#include "app/book_guard.h"
#include "app/run/loan_traces.h"
#include "host/tab_n.h"
#include "standin/thread_host.h"

namespace tarvo::app {

using host::standin::ThreadHost;

namespace {

// What limits the threads that can start: each takes a stack of the default size, which
// `ulimit -s` sets, out of the memory the process may map (`ulimit -v`).
std::string thread_stack_note() {
  pthread_attr_t attr;
  std::size_t stack = 0;
  if (::pthread_getattr_default_np(&attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &stack);
    ::pthread_attr_destroy(&attr);
  }
  const std::string each =
      stack ? "each thread's stack takes " + std::to_string(stack >> 20) + " MiB here, ulimit -s; "
            : "";
  return " (" + each + "fewer --jobs need less)";
}

Db open_for_reading(const std::string& book) {
  Result<Db> opened = open_book(book, false);
  if (!opened) throw FailureThrown(opened.failure());
  return std::move(*opened);
}

}  // namespace

struct ParallelCalls::Worker {
  ThreadHost& h;
  std::optional<Db> db;
  std::optional<BookHooks> hooks;
  tarvo_trace trace{};  // what the trace of the current call gave
};

ParallelCalls::ParallelCalls(Setup setup, BookHooks& hooks)
    : setup_(std::move(setup)), run_hooks_(hooks) {
  split_db_.emplace(open_for_reading(setup_.book));
  split_.emplace(split_db_->get(), "SELECT loan FROM loans WHERE payroll_type = ?1 ORDER BY loan");
  split_->bind(1, std::string_view(setup_.period.payroll_type));
  split_row_ = split_->step();
  const unsigned jobs = std::max(1u, setup_.jobs);
  window_ = (setup_.outcomes ? kAheadWriting : kAhead) * jobs;
  slots_ = std::vector<Slot>(window_);
  // What each thread keeps for the plug-in's calls, made here: a thread then allocates nothing
  // before it can tell a failure (memory short) as the failure of its range.
  hosts_.reserve(jobs);
  for (unsigned t = 0; t < jobs; ++t) hosts_.push_back(std::make_unique<ThreadHost>());
  start_threads(jobs, hooks.halt_setup());
}

void ParallelCalls::start_threads(unsigned jobs, BookHooks::Halt halt) {
  // The calling threads' hooks never show or answer a halt; what they are given is unused.
  threads_.reserve(jobs);
  unsigned t = 0;
  try {
    for (; t < jobs; ++t) {
      threads_.emplace_back([this, halt, &h = *hosts_[t]] { work(halt, h); });
    }
  } catch (const std::system_error& e) {
    stop_threads();  // the destructor does not run for a constructor that throws
    throw std::runtime_error("cannot start thread " + std::to_string(t + 1) + " of " +
                             std::to_string(jobs) + ": " + e.code().message() +
                             thread_stack_note());
  } catch (...) {
    stop_threads();
    throw;
  }
}

ParallelCalls::~ParallelCalls() {
  stop_threads();
}

void ParallelCalls::stop_threads() {
  {
    const std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

std::optional<ParallelCalls::Claim> ParallelCalls::claim() {
  // One thread at a time splits, so that the ranges are numbered in key order.
  const std::lock_guard split(split_mu_);
  Claim c{};
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return stop_ || ranges_ || claimed_ < taken_ + window_; });
    if (stop_ || ranges_) return std::nullopt;
    c.number = claimed_++;
  }
  bool last = false;
  try {
    c.keys.from = next_from_;
    for (std::size_t i = 0; i < kRangeLoans && split_row_; ++i) split_row_ = split_->step();
    if (split_row_) {
      next_from_ = std::string(split_->text(0));
      c.keys.to = next_from_;
    } else {
      last = true;
    }
  } catch (...) {
    c.error = std::current_exception();
    last = true;  // the range says what went wrong; none follows it
  }
  if (last) {
    {
      const std::lock_guard lock(mu_);
      ranges_ = c.number + 1;
    }
    cv_.notify_all();
  }
  return c;
}

void ParallelCalls::call_range(const KeyRange& keys, Worker& w, Range& out) {
  ThreadHost& h = w.h;
  BookHooks& hooks = *w.hooks;
  h.own_rows = &out.rows;
  hooks.defer_halts_to(&out.halts);
  const RowText& text = setup_.text;
  const std::size_t columns = text.format() == Format::table ? text.columns() : 0;
  out.loans.reserve(kRangeLoans);
  LoanCursor loans(*w.db, setup_.period, keys);
  if (setup_.outcomes) loans.fingerprint_inputs(setup_.period.inputs);
  loans.tell_findings(setup_.findings_named);
  while (loans.next(h)) {
    if (stop_.load(std::memory_order_relaxed)) return;
    const LoadedLoan& l = loans.loan();
    hooks.set_loan(l);
    w.trace = {};
    CalledLoan c;
    c.rows_from = out.rows.size();
    c.halts_from = out.halts.size();
    setup_.entry();
    out.setting_reads.loan(hooks.reads());
    c.rows_to = out.rows.size();
    c.halts_to = out.halts.size();
    c.key = l.key;
    c.employee = l.employee;
    c.loan.f_ult_int = l.f_ult_int;
    c.loan.per_i = l.per_i;
    std::memcpy(c.msp.data(), h.msp().bytes().data(), c.msp.size());
    std::memcpy(c.cmp.data(), h.cmp().bytes().data(), c.cmp.size());
    c.balance = l.balance;
    c.trace = w.trace;
    c.defaults = hooks.loan_defaults();
    c.bad = hooks.take_bad_value();
    if (setup_.outcomes && !c.bad) {
      c.outcome = LoanOutcomes::outcome_of(loans, hooks, h.msp(), w.trace.int_due, w.trace.fin_int);
      encode_call_value(host::ConstRecordView(c.msp), l.f_ult_int, l.per_i, w.trace, l.balance,
                        l.key, l.employee, c.call_value);
    }
    // The rows' text, as the run's output writes it.
    c.text_from = out.text.size();
    const std::size_t at = out.widths.size();
    out.widths.resize(at + columns);
    for (std::size_t i = c.rows_from; i < c.rows_to; ++i) {
      const host::ConstRecordView row(out.rows[i].bytes);
      text.row(out.text, std::span(out.widths).subspan(at, columns), l.employee, l.key,
               row.get(host::tab_n::Concepto), row.get(host::tab_n::Valor));
    }
    c.text_to = out.text.size();
    const bool bad = c.bad.has_value();
    out.loans.push_back(std::move(c));
    if (bad) return;
  }
  out.findings = loans.findings();
  out.broken = loans.broken();
}

void ParallelCalls::work(BookHooks::Halt halt, ThreadHost& h) {
  const ThreadHost::Binding bound(h);  // the plug-in's calls on this thread find it
  Worker w{h, {}, {}, {}};
  std::exception_ptr setup_error;
  try {
    w.db.emplace(open_for_reading(setup_.book));
    // A thread walks its ranges forward once: a small cache does, and no mapping of the
    // book, whose pages would count again in the memory of each thread that maps them.
    w.db->exec("PRAGMA cache_size = -4096");
    setup_.period.load_into(h);
    w.hooks.emplace(*w.db, h, halt);
    h.trace = [&w](const tarvo_trace& t) { w.trace = t; };
  } catch (...) {
    setup_error = std::current_exception();
  }
  while (const std::optional<Claim> c = claim()) {
    Range out;
    if (c->error) {
      out.error = c->error;
    } else if (setup_error) {
      out.error = setup_error;
    } else {
      // Whatever a range meets (memory short included) is its failure, told by the run's
      // thread in its place; nothing thrown may end this thread (std::terminate).
      try {
        call_range(c->keys, w, out);
        out.absent = w.hooks->take_absent();
      } catch (...) {
        out.error = std::current_exception();
      }
    }
    const bool failed = out.error || (!out.loans.empty() && out.loans.back().bad);
    {
      const std::lock_guard lock(mu_);
      Slot& s = slots_[c->number % window_];
      s.range = std::move(out);
      s.ready = true;
    }
    cv_.notify_all();
    if (failed) return;
  }
}

std::span<const Table::Width> ParallelCalls::widths(const CalledLoan& c) const {
  if (setup_.text.format() != Format::table) return {};
  const std::size_t columns = setup_.text.columns();
  const auto index = static_cast<std::size_t>(&c - cur_.loans.data());
  return std::span(cur_.widths).subspan(index * columns, columns);
}

const CalledLoan* ParallelCalls::next() {
  for (;;) {
    if (have_cur_ && at_ < cur_.loans.size()) {
      CalledLoan& c = cur_.loans[at_++];
      c.loan.key = c.key;
      c.loan.employee = c.employee;
      if (c.outcome) c.outcome->loan = c.key;
      return &c;
    }
    if (have_cur_ && cur_.error) std::rethrow_exception(cur_.error);
    {
      std::unique_lock lock(mu_);
      Slot& s = slots_[taken_ % window_];
      cv_.wait(lock, [&] { return s.ready || (ranges_ && taken_ == *ranges_); });
      if (!s.ready) return nullptr;
      cur_ = std::move(s.range);
      s.range = {};
      s.ready = false;
      ++taken_;
    }
    cv_.notify_all();
    have_cur_ = true;
    at_ = 0;
    run_hooks_.add_absent(cur_.absent);
    setting_reads_.add(cur_.setting_reads);
    broken_.add(cur_.broken);
    findings_.loans += cur_.findings.loans;
    for (LoanFindings::Loan& l : cur_.findings.first) {
      if (findings_.first.size() < setup_.findings_named) findings_.first.push_back(std::move(l));
    }
  }
}

}  // namespace tarvo::app

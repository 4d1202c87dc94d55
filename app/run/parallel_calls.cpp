#include "app/run/parallel_calls.h"

#include <cstring>

#include "app/book/book.h"
#include "standin/thread_host.h"

namespace tarvo::app {

using host::standin::ThreadHost;

ParallelCalls::ParallelCalls(Db& db, Setup setup, BookHooks& hooks)
    : setup_(std::move(setup)), run_hooks_(hooks) {
  bounds_ = LoanCursor::boundaries(db, setup_.period.payroll_type, kRangeLoans);
  const std::size_t ranges = bounds_.size() + 1;
  lanes_ = std::vector<Lane>(std::min<std::size_t>(setup_.jobs, ranges));
  // The calling threads' hooks never show or answer a halt; what they are given is unused.
  const BookHooks::Halt halt = hooks.halt_setup();
  for (unsigned t = 0; t < lanes_.size(); ++t) {
    lanes_[t].thread = std::thread([this, t, halt] { work(t, halt); });
  }
}

ParallelCalls::~ParallelCalls() {
  {
    const std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (Lane& l : lanes_) {
    if (l.thread.joinable()) l.thread.join();
  }
}

KeyRange ParallelCalls::range(std::size_t r) const {
  KeyRange k;
  if (r > 0) k.from = bounds_[r - 1];
  if (r < bounds_.size()) k.to = bounds_[r];
  return k;
}

void ParallelCalls::call_range(std::size_t r, Db& db, ThreadHost& h, BookHooks& hooks,
                               Traced& traced, Range& out) {
  h.own_rows = &out.rows;
  hooks.defer_halts_to(&out.halts);
  LoanCursor loans(db, setup_.period.payroll_type, range(r));
  if (setup_.outcomes) loans.fingerprint_inputs(setup_.period.inputs);
  while (loans.next(h)) {
    if (stop_.load(std::memory_order_relaxed)) return;
    const LoadedLoan& l = loans.loan();
    hooks.set_loan(l);
    traced = {};
    CalledLoan c;
    c.rows_from = out.rows.size();
    c.halts_from = out.halts.size();
    setup_.entry();
    c.rows_to = out.rows.size();
    c.halts_to = out.halts.size();
    c.key = l.key;
    c.employee = l.employee;
    c.loan.f_ult_int = l.f_ult_int;
    c.loan.per_i = l.per_i;
    std::memcpy(c.msp.data(), h.msp().bytes().data(), c.msp.size());
    std::memcpy(c.cmp.data(), h.cmp().bytes().data(), c.cmp.size());
    c.balance = l.balance;
    c.trace = traced.trace;
    c.defaults = hooks.loan_defaults();
    c.bad = hooks.take_bad_value();
    if (setup_.outcomes && !c.bad) {
      c.outcome = LoanOutcomes::outcome_of(loans, hooks, h.msp(), traced.trace.int_due,
                                           traced.trace.fin_int);
    }
    const bool bad = c.bad.has_value();
    out.loans.push_back(std::move(c));
    if (bad) return;
  }
}

void ParallelCalls::work(unsigned lane, BookHooks::Halt halt) {
  ThreadHost& h = ThreadHost::current();
  h.reset();
  struct Reset {
    ThreadHost& h;
    ~Reset() { h.reset(); }
  } reset{h};
  std::optional<Db> db;
  std::optional<BookHooks> hooks;
  Traced traced;
  std::exception_ptr setup_error;
  try {
    Result<Db> opened = open_book(setup_.book, false);
    if (!opened) throw DbError(SQLITE_ERROR, opened.failure().message);
    db.emplace(std::move(*opened));
    // A thread walks its ranges forward once: a small cache does, and no mapping of the
    // book, whose pages would count again in the memory of each thread that maps them.
    db->exec("PRAGMA cache_size = -4096");
    setup_.period.load_into(h);
    hooks.emplace(*db, h, halt);
    h.trace = [&traced](const tarvo_trace& t) { traced.trace = t; };
  } catch (...) {
    setup_error = std::current_exception();
  }
  for (std::size_t r = lane; r < bounds_.size() + 1; r += lanes_.size()) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stop_ || lanes_[lane].ready.size() < kAhead; });
      if (stop_) return;
    }
    Range out;
    bool failed = false;
    if (setup_error) {
      out.error = setup_error;
    } else {
      try {
        call_range(r, *db, h, *hooks, traced, out);
      } catch (...) {
        out.error = std::current_exception();
      }
      out.absent = hooks->take_absent();
    }
    failed = out.error || (!out.loans.empty() && out.loans.back().bad);
    {
      const std::lock_guard lock(mu_);
      lanes_[lane].ready.push_back(std::move(out));
    }
    cv_.notify_all();
    if (failed) return;
  }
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
    if (next_range_ > bounds_.size()) return nullptr;
    Lane& lane = lanes_[next_range_ % lanes_.size()];
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !lane.ready.empty(); });
      cur_ = std::move(lane.ready.front());
      lane.ready.pop_front();
    }
    cv_.notify_all();
    have_cur_ = true;
    at_ = 0;
    ++next_range_;
    run_hooks_.add_absent(cur_.absent);
  }
}

}  // namespace tarvo::app

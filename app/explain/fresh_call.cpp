/*
 * Runs the plug-in entry for one loan or a whole period on the calling thread's host and gathers
 * what each call leaves. The constructor readies the host, the period's records and the hooks
 * once; call and each then move a LoanCursor, which loads a loan into that host, and take makes
 * the call. rows_ and trace_ are shared by successive calls, so take clears them first and copies
 * them out before it returns.
 */
#include "app/explain/fresh_call.h"

#include "app/show/text_lines.h"
#include "host/msp.h"

namespace tarvo::app {

namespace {

std::vector<std::uint8_t> bytes_of(host::ConstRecordView v) {
  return {v.bytes().begin(), v.bytes().end()};
}

}  // namespace

FreshCalls::FreshCalls(Db& db, const Period& period, tarvo_entry entry)
    : db_(db),
      period_(period),
      entry_(entry),
      h_(host::standin::ThreadHost::current()),
      quiet_out_(stdout),
      progress_(stderr, false, {}, 0, stdout) {
  h_.reset();
  period_.load_into(h_);
  hooks_.emplace(db_, h_,
                 BookHooks::Halt{OnHalt::go_on, quiet_out_, stderr, stdin, progress_, true});
  h_.own_rows = &rows_;
  h_.trace = [this](const tarvo_trace& t) { trace_ = t; };
}

FreshCalls::~FreshCalls() {
  // The hooks were built on the host, so they go first; own_rows is cleared because it points into
  // this object.
  hooks_.reset();
  h_.reset();
  h_.own_rows = nullptr;
}

FreshCall FreshCalls::take(LoanCursor& loans) {
  const LoadedLoan& loan = loans.loan();
  hooks_->set_loan(loan);
  FreshCall f;
  StoredCall& c = f.call;
  c.loan = loan.key;
  c.employee = loan.employee;
  // Copied before entry_ runs, because the call may change the loan record; msp_after is copied
  // afterwards.
  c.msp = bytes_of(h_.msp());
  c.cmp = bytes_of(h_.cmp());
  c.cpr = bytes_of(h_.cpr());
  c.tnm = bytes_of(h_.tnm());
  c.balance = loan.balance;
  rows_.clear();
  trace_ = tarvo_trace{};
  entry_();
  hooks_->throw_bad_value();
  c.trace = trace_;
  c.rows = rows_.size();
  c.defaults = lines_of(hooks_->loan_defaults());
  c.halts = hooks_->halts().size();
  for (const host::standin::ConceptRow& r : rows_)
    f.rows.emplace_back(r.concept_code(), r.amount());
  for (const BookHooks::Read& r : hooks_->reads()) f.settings_read.push_back(r.name);
  for (const BookHooks::HaltMet& m : hooks_->halts()) f.halts.push_back(m.message);
  f.msp_after = bytes_of(h_.msp());
  return f;
}

std::optional<FreshCall> FreshCalls::call(std::string_view key) {
  // The loans from key up to the next key there can be: this one alone.
  std::string after(key);
  // With a zero byte added, the bound for PR-0001 still sorts before PR-00010.
  after.push_back('\0');
  LoanCursor loans(db_, period_, KeyRange{std::string(key), after});
  if (!loans.next(h_) || loans.loan().key != key) return std::nullopt;
  return take(loans);
}

void FreshCalls::each(const std::function<void(const FreshCall&)>& f) {
  LoanCursor loans(db_, period_);
  while (loans.next(h_)) f(take(loans));
}

}  // namespace tarvo::app

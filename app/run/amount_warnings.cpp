/*
 * Holds each loan of a run against the same loan in the latest closed period before it, and turns
 * the differences past the set limits into worded warnings. An AmountWarnings opens one cursor on
 * that period and, where there is one, another on the closed period before it; each call of loan()
 * then moves them forward. The cursors never go back, so loans must come in ascending key order. A
 * run passes its figures in directly, while stored_amount_warnings() reads them again from the
 * book and sends them through the same checks.
 */
#include "app/run/amount_warnings.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "app/book/tarvo_settings.h"
#include "app/show/money.h"
#include "host/tarvo_trace.h"

namespace tarvo::app {

namespace {

// A count of days or a ratio as a person reads it: 434, 30.5, 14.6.
std::string figure(double v, const char* format = "%.1f") {
  // Whole values lose their decimals: 434 gives "434", while 571 / 39 = 14.64 goes on to the
  // format and gives "14.6". The bound keeps the cast within the range of int64.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(std::int64_t(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string method_words(std::int32_t m) {
  return m == 1 ? "period days" : m == 2 ? "elapsed days since the last interest date" : "none";
}

// The pointer leads into a, so it holds only while that list lives unchanged.
const ConceptAmounts::value_type* find_concept(const ConceptAmounts& a, std::string_view c) {
  for (const auto& x : a) {
    if (x.first == c) return &x;
  }
  return nullptr;
}

// The repeating loans named, at most (the report names the most).
constexpr std::size_t kNamedAtMost = 20;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// The checks are picked by position here and in loan(), so the order of kAmountChecks must stay in
// step with both.
AmountThresholds AmountThresholds::of(Db& db) {
  return {tarvo_setting_number(db, kAmountChecks[0].setting),
          tarvo_setting_number(db, kAmountChecks[1].setting),
          tarvo_setting_number(db, kAmountChecks[1].also)};
}

PeriodAmounts::PeriodAmounts(Db& db, std::string_view period)
    : q_(db.get(),
         "SELECT loan, concept, sum(amount) FROM results WHERE period = ?1 "
         "GROUP BY loan, concept ORDER BY loan, concept") {
  q_.bind(1, period);
  // From here on, at_ means that q_ stands on a row not yet handed out.
  at_ = q_.step();
}

// Rows of loans that were not asked for are passed over. Asking again for a loan already read, or
// for an earlier one, gives an empty list.
ConceptAmounts PeriodAmounts::of(std::string_view loan) {
  while (at_ && q_.text(0) < loan) at_ = q_.step();
  ConceptAmounts a;
  for (; at_ && q_.text(0) == loan; at_ = q_.step()) a.emplace_back(q_.text(1), q_.real(2));
  return a;
}

// The outcome row decides whether a loan was called; the left join keeps one without a stored
// call, which then counts as called but not traced. period_ is declared before amounts_, which is
// built from it.
ClosedCalls::ClosedCalls(Db& db, std::string period)
    : period_(std::move(period)),
      q_(db.get(),
         "SELECT o.loan, o.balance, o.amortizado, t.loan IS NOT NULL, "
         "tarvo_trace_field(t.trace, 'MetodoInt') FROM loan_outcomes o "
         "LEFT JOIN loan_calls t ON t.period = o.period AND t.loan = o.loan "
         "WHERE o.period = ?1 ORDER BY o.loan"),
      amounts_(db, period_) {
  q_.bind(1, std::string_view(period_));
  at_ = q_.step();
}

ClosedCalls::Call ClosedCalls::of(std::string_view loan) {
  Call c;
  while (at_ && q_.text(0) < loan) at_ = q_.step();
  // The cursor stays on the next loan, ready for a later question.
  if (!at_ || q_.text(0) != loan) return c;
  c.called = true;
  if (!q_.is_null(1)) c.balance = q_.real(1);
  if (!q_.is_null(2)) c.amortizado = q_.real(2);
  c.traced = q_.integer(3) != 0;
  c.method = static_cast<std::int32_t>(q_.integer(4));
  c.amounts = amounts_.of(loan);
  return c;
}

// Without a closed period both cursors stay empty and loan() returns at once.
AmountWarnings::AmountWarnings(Db& db, const std::string& period)
    : limits_(AmountThresholds::of(db)) {
  std::optional<std::string> closed = closed_period_before(db, period);
  if (!closed) return;
  closed_.emplace(db, std::move(*closed));
  repeats_.closed_period = closed_->period();
  if (std::optional<std::string> earlier = closed_period_before(db, closed_->period()))
    earlier_.emplace(db, std::move(*earlier));
}

void AmountWarnings::loan(const LoanFigures& now) {
  if (!closed_) return;
  const ClosedCalls::Call was = closed_->of(now.loan);
  const ClosedCalls::Call before = earlier_ ? earlier_->of(now.loan) : ClosedCalls::Call{};
  if (!was.called) return;
  const std::string who = "loan " + std::string(now.loan) + ": ";
  auto warn = [&](std::size_t check, std::string words) {
    found_.push_back({std::string(now.loan), kAmountChecks[check].kind, who + words});
  };
  // With 31 days and a limit of 2, interest over 62 days passes and 63 warns. A period of zero
  // days is left out, as any positive count would exceed it.
  if (now.interest_reason == TARVO_REASON_CHARGED && now.period_days > 0 &&
      now.interest_days > limits_.interest_days * now.period_days) {
    warn(0, "interest reckoned over " + figure(now.interest_days) + " days, more than " +
                figure(limits_.interest_days) + " times the period's " +
                std::to_string(now.period_days) + " days");
  }
  const std::string in_closed = " in closed period " + closed_->period();
  for (const auto& [code, amount] : now.amounts) {
    const auto* last = find_concept(was.amounts, code);
    if (!last) {
      // Silent when the earlier period charged the concept or did not call the loan.
      if (before.called && !find_concept(before.amounts, code)) {
        warn(2, "concept " + code + " charged " + format_money(amount) +
                    ", none in closed periods " + earlier_->period() + " and " + closed_->period());
      }
    } else if (last->second > 0 && amount >= limits_.amount_times * last->second &&
               amount >= last->second + limits_.amount_more) {
      // Both limits are inclusive: by the defaults 15.00 after 5.00 warns, being 3 times and 10.00
      // more. The closed amount is above zero here, so the division is sound.
      warn(1, "concept " + code + " charged " + format_money(amount) + " against " +
                  format_money(last->second) + in_closed + " (" + figure(amount / last->second) +
                  " times)");
    }
  }
  // A method of 0 on either side means there is nothing to compare.
  if (was.traced && was.method != 0 && now.method != 0 && was.method != now.method) {
    warn(3, "interest by " + method_words(now.method) + ", by " + method_words(was.method) +
                in_closed);
  }
  repeat(now, was);
}

// The installment's amount of the closed period again, from the same balance and principal
// reached.
void AmountWarnings::repeat(const LoanFigures& now, const ClosedCalls::Call& was) {
  const std::string_view inst = trimmed(now.installment);
  const auto* charged = find_concept(now.amounts, inst);
  const auto* last = find_concept(was.amounts, inst);
  // The figures must be exactly equal. A balance or amortizado stored as null equals no number, so
  // such a loan is not counted.
  if (charged && last && charged->second == last->second && was.balance == now.balance &&
      was.amortizado == now.amortizado) {
    // Names stop at the cap but the count goes on: 35 repeats give 20 names and a count of 35.
    if (repeats_.first.size() < kNamedAtMost) repeats_.first.emplace_back(now.loan);
    ++repeats_.loans;
  }
}

// Shortens only the copy's names; asking for more than kNamedAtMost still gives no more than that.
std::optional<Repeats> AmountWarnings::repeats(std::size_t named) const {
  if (repeats_.loans == 0) return std::nullopt;
  Repeats r = repeats_;
  if (r.first.size() > named) r.first.resize(named);
  return r;
}

std::vector<AmountWarning> stored_amount_warnings(Db& db, const std::string& period) {
  AmountWarnings w(db, period);
  Stmt q(db.get(),
         "SELECT loan, tarvo_trace_field(trace, 'MetodoInt'), "
         "tarvo_trace_field(trace, 'MotivoInt'), tarvo_trace_field(trace, 'DiasInt'), "
         "tarvo_trace_field(trace, 'Dias') FROM loan_calls WHERE period = ?1 ORDER BY loan");
  q.bind(1, std::string_view(period));
  PeriodAmounts amounts(db, period);
  while (q.step()) {
    LoanFigures f;
    f.loan = q.text(0);
    f.method = static_cast<std::int32_t>(q.integer(1));
    f.interest_reason = static_cast<std::int32_t>(q.integer(2));
    f.interest_days = q.real(3);
    f.period_days = static_cast<std::int32_t>(q.integer(4));
    // The balance, amortizado and installment keep their defaults, as only found() is read from w
    // and the repeats are not.
    f.amounts = amounts.of(f.loan);
    w.loan(f);
  }
  return w.found();
}

Json amount_warnings_json(const std::vector<AmountWarning>& w) {
  Json a = Json::array();
  for (const AmountWarning& x : w) {
    a.push_back({{"loan", x.loan}, {"kind", std::string(x.kind)}, {"words", x.words}});
  }
  return a;
}

}  // namespace tarvo::app

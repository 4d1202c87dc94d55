#include "app/run/repeats.h"

#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::app {

std::optional<std::string> closed_period_before(Db& db, const std::string& period) {
  Stmt prev(
      db.get(),
      "SELECT p.id FROM periods p JOIN periods cur ON cur.id = ?1 "
      "WHERE p.payroll_type = cur.payroll_type AND (p.last_day, p.id) < (cur.last_day, cur.id) "
      "AND EXISTS (SELECT 1 FROM closes c WHERE c.period = p.id AND c.reopened_at IS NULL) "
      "ORDER BY p.last_day DESC, p.id DESC LIMIT 1");
  prev.bind(1, std::string_view(period));
  if (!prev.step()) return std::nullopt;
  return std::string(prev.text(0));
}

namespace {

// The amounts of each loan's installment rows in one period's results, loan by loan in key
// order. results is kept in the order of the run (period, seq) with nothing by loan, so the
// rows are read once and sorted rather than searched once a loan: a month after a close then
// costs the same whether or not its loans repeat. The installment row is the one of the
// loan's Cpt_Cuota as the concept table holds it (its first 4 characters).
class InstallmentRows {
 public:
  InstallmentRows(Db& db, std::string_view period)
      : q_(db.get(),
           "SELECT x.loan, x.amount FROM results x JOIN loans l ON l.loan = x.loan "
           "JOIN concept_configs k ON k.id = l.config "
           "WHERE x.period = ?1 AND x.concept = substr(k.cpt_cuota, 1, 4) "
           "ORDER BY x.loan, x.amount") {
    q_.bind(1, period);
    at_ = q_.step();
  }

  // The loan's amounts, least first; loans are asked for in key order.
  const std::vector<double>& of(std::string_view loan) {
    amounts_.clear();
    while (at_ && q_.text(0) < loan) at_ = q_.step();
    for (; at_ && q_.text(0) == loan; at_ = q_.step()) amounts_.push_back(q_.real(1));
    return amounts_;
  }

 private:
  Stmt q_;
  bool at_ = false;
  std::vector<double> amounts_;
};

// Whether two ascending lists share an amount.
bool share_one(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] == b[j]) return true;
    a[i] < b[j] ? ++i : ++j;
  }
  return false;
}

}  // namespace

std::optional<Repeats> find_repeats(Db& db, const std::string& period, std::size_t named) {
  std::optional<std::string> closed = closed_period_before(db, period);
  if (!closed) return std::nullopt;
  Repeats r;
  r.closed_period = std::move(*closed);
  // The loans whose balance and amortizado are the closed period's, in key order; each one
  // repeats when one of its installment rows has an amount of the closed period's.
  Stmt same(db.get(),
            "SELECT o.loan FROM loan_outcomes o "
            "JOIN loan_outcomes c ON c.period = ?2 AND c.loan = o.loan "
            "WHERE o.period = ?1 AND o.balance IS c.balance AND o.amortizado IS c.amortizado "
            "ORDER BY o.loan");
  same.bind(1, std::string_view(period)).bind(2, std::string_view(r.closed_period));
  InstallmentRows now(db, period);
  InstallmentRows was(db, r.closed_period);
  while (same.step()) {
    const std::string_view loan = same.text(0);
    if (!share_one(now.of(loan), was.of(loan))) continue;
    if (r.first.size() < named) r.first.emplace_back(loan);
    ++r.loans;
  }
  if (r.loans == 0) return std::nullopt;
  return r;
}

std::string repeats_warning(const Repeats& r) {
  std::string s = std::to_string(r.loans) + (r.loans == 1 ? " loan charges" : " loans charge") +
                  " the installment of closed period " + r.closed_period +
                  " again with the same balance and amortizado: ";
  for (std::size_t i = 0; i < r.first.size(); ++i) s += (i ? ", " : "") + r.first[i];
  if (r.loans > r.first.size()) s += " and " + std::to_string(r.loans - r.first.size()) + " more";
  return s + "; was the loan ledger brought in?";
}

}  // namespace tarvo::app

#include "app/run/repeats.h"

#include <utility>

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

std::optional<Repeats> find_repeats(Db& db, const std::string& period, std::size_t named) {
  std::optional<std::string> closed = closed_period_before(db, period);
  if (!closed) return std::nullopt;
  Repeats r;
  r.closed_period = std::move(*closed);
  // The installment row is the one of the loan's Cpt_Cuota, as the concept table holds it
  // (its first 4 characters).
  Stmt q(db.get(),
         "SELECT o.loan FROM loan_outcomes o "
         "JOIN loan_outcomes c ON c.period = ?2 AND c.loan = o.loan "
         "JOIN loans l ON l.loan = o.loan JOIN concept_configs k ON k.id = l.config "
         "WHERE o.period = ?1 AND o.balance IS c.balance AND o.amortizado IS c.amortizado "
         "AND EXISTS (SELECT 1 FROM results x JOIN results y ON y.period = ?2 "
         "  AND y.loan = x.loan AND y.concept = x.concept AND y.amount = x.amount "
         "  WHERE x.period = ?1 AND x.loan = o.loan AND x.concept = substr(k.cpt_cuota, 1, 4)) "
         "ORDER BY o.loan");
  q.bind(1, std::string_view(period)).bind(2, std::string_view(r.closed_period));
  while (q.step()) {
    if (r.first.size() < named) r.first.emplace_back(q.text(0));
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

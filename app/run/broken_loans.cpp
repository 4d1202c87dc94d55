/*
 * Finds loans whose config matches no row of concept_configs and words them for messages and JSON.
 * The queries feed a BrokenLoans, which counts each loan but keeps the keys of the first
 * kBrokenNamed only, so memory stays bounded however many there are. The order of the kept ones is
 * the order of the add() calls, which is why the queries sort by loan.
 */
#include "app/run/broken_loans.h"

#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// The loans whose config names no row of concept_configs.
constexpr const char* kBroken =
    "SELECT l.loan, l.config FROM loans l WHERE +l.payroll_type = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM concept_configs c WHERE c.id = l.config)";

BrokenLoans read(Stmt& q) {
  BrokenLoans b;
  while (q.step()) b.add(q.text(0), q.text(1));
  return b;
}

}  // namespace

void BrokenLoans::add(std::string_view key, std::string_view config) {
  ++count;
  if (first.size() < kBrokenNamed) first.push_back({std::string(key), std::string(config)});
}

// Ranges must be merged in key order. With 15 loans here and 12 later, count becomes 27 and first
// takes 5 of the 12 to reach 20.
void BrokenLoans::add(const BrokenLoans& later) {
  count += later.count;
  for (const Loan& l : later.first) {
    if (first.size() < kBrokenNamed) first.push_back(l);
  }
}

std::string BrokenLoans::words(std::size_t n) const {
  std::string out;
  for (std::size_t i = 0; i < first.size() && i < n; ++i) {
    out += (i ? "; loan " : "loan ") + quote_value(first[i].key) + ": " +
           broken_reason(first[i].config);
  }
  // The rest is reckoned from count, not from first: with 25 counted, 20 kept and n = 50, 20 are
  // named and "and 5 more" follows.
  const std::size_t named = std::min(n, first.size());
  if (count > named) out += "; and " + std::to_string(count - named) + " more";
  return out;
}

Json BrokenLoans::json() const {
  Json loans = Json::array();
  for (const Loan& l : first) loans.push_back({{"loan", l.key}, {"config", l.config}});
  return {{"count", count}, {"loans", loans}};
}

std::string broken_reason(std::string_view config) {
  return "configuration " + quote_value(config) + " does not exist";
}

std::optional<std::string> why_not_callable(Db& db, std::string_view loan) {
  Stmt q(db.get(),
         "SELECT l.config FROM loans l WHERE l.loan = ?1 "
         "AND NOT EXISTS (SELECT 1 FROM concept_configs c WHERE c.id = l.config)");
  q.bind(1, loan);
  if (!q.step()) return std::nullopt;
  return broken_reason(q.text(0));
}

BrokenLoans broken_loans(Db& db, std::string_view payroll_type) {
  // The unary plus in kBroken keeps SQLite from using an index on payroll_type, which leaves it
  // free to walk the loans in key order.
  Stmt q(db.get(), std::string(kBroken) + " ORDER BY l.loan");
  q.bind(1, payroll_type);
  return read(q);
}

BrokenLoans skipped_loans(Db& db, std::string_view period, std::string_view payroll_type,
                          const std::optional<std::string>& employee,
                          const std::optional<std::string>& loan) {
  // Every loan of the payroll type has its call stored: none was skipped (two counts on
  // indexes, where the walk below reads every loan).
  Stmt counts(db.get(),
              "SELECT (SELECT count(*) FROM loans WHERE payroll_type = ?1) > "
              "(SELECT count(*) FROM loan_calls WHERE period = ?2)");
  counts.bind(1, payroll_type).bind(2, period);
  counts.step();
  if (counts.integer(0) == 0) return {};
  Stmt q(db.get(), std::string(kBroken) +
                       " AND NOT EXISTS (SELECT 1 FROM loan_calls t WHERE t.period = ?2 AND "
                       "t.loan = l.loan) AND (?3 IS NULL OR l.employee = ?3) "
                       "AND (?4 IS NULL OR l.loan = ?4) ORDER BY l.loan");
  q.bind(1, payroll_type).bind(2, period);
  // A filter not given is bound as NULL, which makes its "IS NULL OR" test true for every loan.
  for (const auto& [i, v] : {std::pair{3, &employee}, {4, &loan}}) {
    if (*v) {
      q.bind(i, std::string_view(**v));
    } else {
      q.bind_null(i);
    }
  }
  return read(q);
}

}  // namespace tarvo::app

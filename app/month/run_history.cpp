#include "app/month/run_history.h"

#include <map>
#include <tuple>

namespace tarvo::app {

namespace {

constexpr const char* kRunColumns =
    "SELECT r.id, r.period, r.run_at, r.plugin, r.inputs, r.loans, r.rows, "
    "(SELECT count(*) FROM run_halts h WHERE h.run = r.id), r.replaced_by FROM runs r ";

RunInfo run_of(const Stmt& q) {
  RunInfo r;
  r.id = q.integer(0);
  r.period = q.text(1);
  r.run_at = q.text(2);
  r.plugin = q.text(3);
  r.inputs = q.text(4);
  r.loans = q.integer(5);
  r.rows = q.integer(6);
  r.halts = q.integer(7);
  if (!q.is_null(8)) r.replaced_by = q.integer(8);
  return r;
}

}  // namespace

std::vector<RunInfo> list_runs(Db& db, std::string_view period) {
  Stmt q(db.get(), std::string(kRunColumns) + "WHERE ?1 = '' OR r.period = ?1 ORDER BY r.id");
  q.bind(1, period);
  std::vector<RunInfo> out;
  while (q.step()) out.push_back(run_of(q));
  return out;
}

std::string run_time_words(std::string_view run_at) {
  return run_at.empty() ? "an earlier release" : std::string(run_at);
}

RowDiff diff_rows_since(Db& db, std::string_view period, std::int64_t before) {
  RowDiff d;
  // (loan, concept, n-th row of that concept in the loan) -> (employee, amount)
  using Key = std::tuple<std::string, std::string, int>;
  struct Side {
    std::string employee;
    std::optional<double> before, after;
  };
  std::map<Key, Side> rows;
  auto load = [&](Stmt& q, bool after) {
    std::map<std::pair<std::string, std::string>, int> nth;
    while (q.step()) {
      std::string loan(q.text(1)), concept_code(q.text(2));
      const int n = nth[{loan, concept_code}]++;
      Side& s = rows[Key{std::move(loan), std::move(concept_code), n}];
      s.employee = q.text(0);
      (after ? s.after : s.before) = q.real(3);
    }
  };
  {
    // A run still current has its rows in results; a replaced one, in replaced_results.
    Stmt q(db.get(),
           "SELECT employee, loan, concept, amount, seq FROM replaced_results WHERE run = ?1 "
           "UNION ALL SELECT x.employee, x.loan, x.concept, x.amount, x.seq FROM results x "
           "JOIN runs r ON r.id = ?1 AND r.period = x.period AND r.replaced_by IS NULL "
           "ORDER BY seq");
    q.bind(1, before);
    load(q, false);
  }
  {
    Stmt q(db.get(),
           "SELECT employee, loan, concept, amount FROM results WHERE period = ?1 ORDER BY seq");
    q.bind(1, period);
    load(q, true);
  }
  for (auto& [key, s] : rows) {
    RowChange c{RowChange::Kind::changed, s.employee, std::get<0>(key),
                std::get<1>(key),         s.before,   s.after};
    if (!s.before) {
      c.kind = RowChange::Kind::added;
    } else if (!s.after) {
      c.kind = RowChange::Kind::removed;
    } else if (*s.before == *s.after) {
      ++d.unchanged;
      continue;
    }
    d.changes.push_back(std::move(c));
  }
  return d;
}

RunDiff diff_last_run(Db& db, std::string_view period) {
  RunDiff d;
  {
    Stmt q(db.get(), std::string(kRunColumns) + "WHERE r.period = ?1 AND r.replaced_by IS NULL");
    q.bind(1, period);
    if (q.step()) {
      d.current = run_of(q);
    } else {
      Stmt rows(db.get(), "SELECT count(DISTINCT loan), count(*) FROM results WHERE period = ?1");
      rows.bind(1, period);
      rows.step();
      if (rows.integer(1) > 0) {
        d.current.emplace();
        d.current->period = period;
        d.current->loans = rows.integer(0);
        d.current->rows = rows.integer(1);
      }
      return d;
    }
  }
  {
    Stmt q(db.get(),
           std::string(kRunColumns) + "WHERE r.replaced_by = ?1 ORDER BY r.id DESC LIMIT 1");
    q.bind(1, d.current->id);
    if (!q.step()) return d;  // the period's first run: nothing to compare with
    d.replaced = run_of(q);
  }
  RowDiff rows = diff_rows_since(db, period, d.replaced->id);
  d.changes = std::move(rows.changes);
  d.unchanged = rows.unchanged;
  return d;
}

}  // namespace tarvo::app

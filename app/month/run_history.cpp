/*
 * Reads a book's stored runs and works out what one run's rows changed against another's. The
 * queries for runs share one column list, which run_of() reads by position. diff_last_run() finds
 * a period's current run and the one it replaced, whose id each_row_change() then takes as
 * `before`. That method merges two sorted queries and hands each difference to a callback;
 * diff_rows_since() collects them in memory.
 */
#include "app/month/run_history.h"

#include <string>

namespace tarvo::app {

namespace {

// Ends after FROM so that each caller adds its own WHERE; the alias r must stay, as kDroppedLoans
// names it. Dropped loans are counted only for a current run, since loan_outcomes is looked up by
// period: with r.loans 10 and 8 outcomes left, the column is 2.
const std::string kRunColumns =
    "SELECT r.id, r.period, r.run_at, r.plugin, r.inputs, r.loans, r.rows, "
    "(SELECT count(*) FROM run_halts h WHERE h.run = r.id), r.replaced_by, "
    "CASE WHEN r.replaced_by IS NULL THEN " +
    std::string(kDroppedLoans) + " ELSE 0 END FROM runs r ";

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
  r.dropped = q.integer(9);
  return r;
}

}  // namespace

std::vector<RunInfo> list_runs(Db& db, std::string_view period) {
  Stmt q(db.get(), kRunColumns + "WHERE ?1 = '' OR r.period = ?1 ORDER BY r.id");
  q.bind(1, period);
  std::vector<RunInfo> out;
  while (q.step()) out.push_back(run_of(q));
  return out;
}

std::string dropped_words(std::int64_t loans) {
  if (loans <= 0) return "";
  return "run again: " + std::to_string(loans) + (loans == 1 ? " loan's" : " loans'") +
         " rows dropped";
}

std::string run_time_words(std::string_view run_at) {
  return run_at.empty() ? "an earlier release" : std::string(run_at);
}

namespace {

// One run's rows in (loan, concept, order within them) order, each with its place among the
// rows of its loan and concept. SQLite sorts them (spilling to a temporary file past its cache)
// so that the two runs are merged row by row, holding neither.
class SortedRows {
 public:
  SortedRows(Db& db, const std::string& sql) : q_(db.get(), sql) {}
  Stmt& query() { return q_; }
  void next() {
    at_ = q_.step();
    if (!at_) return;
    // The views point into the statement's current row, so the key is copied below, but only once
    // it was compared with the previous row's. Rows (A, X), (A, X), (A, Y) get n_ 0, 1, 0.
    const std::string_view loan = q_.text(1), concept_code = q_.text(2);
    n_ = loan == loan_ && concept_code == concept_ ? n_ + 1 : 0;
    loan_ = loan;
    concept_ = concept_code;
  }
  bool at_end() const { return !at_; }
  // Before (< 0), the same row as (0) or after the other's.
  int against(const SortedRows& o) const {
    // Must agree with the queries' ORDER BY, or the merge would report a matching row as removed
    // and added.
    if (const int c = loan_.compare(o.loan_); c != 0) return c;
    if (const int c = concept_.compare(o.concept_); c != 0) return c;
    return n_ < o.n_ ? -1 : n_ > o.n_ ? 1 : 0;
  }
  const std::string& loan() const { return loan_; }
  const std::string& concept_code() const { return concept_; }
  std::string employee() const { return std::string(q_.text(0)); }
  double amount() const { return q_.real(3); }

 private:
  Stmt q_;
  bool at_ = false;
  std::string loan_, concept_;
  int n_ = 0;
};

}  // namespace

std::size_t each_row_change(Db& db, std::string_view period, std::int64_t before,
                            const std::function<void(const RowChange&)>& each) {
  std::size_t unchanged = 0;
  // A run still current has its rows in results; a replaced one, in replaced_results.
  SortedRows was(db,
                 "SELECT employee, loan, concept, amount, seq FROM replaced_results WHERE run = ?1 "
                 "UNION ALL SELECT x.employee, x.loan, x.concept, x.amount, x.seq FROM results x "
                 "JOIN runs r ON r.id = ?1 AND r.period = x.period AND r.replaced_by IS NULL "
                 "ORDER BY 2, 3, 5");
  was.query().bind(1, before);
  // The union above has to select seq, because a compound SELECT sorts by its result columns; this
  // plain one need not.
  SortedRows now(db,
                 "SELECT employee, loan, concept, amount FROM results WHERE period = ?1 "
                 "ORDER BY loan, concept, seq");
  now.query().bind(1, period);
  // Before its first next() a side counts as at its end, so without these calls the loop would not
  // run.
  was.next();
  now.next();
  while (!was.at_end() || !now.at_end()) {
    // A finished side keeps its last key, so at_end() is asked before against(). Rows match by
    // place, not by amount: old 10, 20 against new 20 under one loan and concept gives 10 changed
    // to 20, then 20 removed.
    const int c = was.at_end() ? 1 : now.at_end() ? -1 : was.against(now);
    if (c < 0) {
      each({RowChange::Kind::removed, was.employee(), was.loan(), was.concept_code(), was.amount(),
            std::nullopt});
      was.next();
    } else if (c > 0) {
      each({RowChange::Kind::added, now.employee(), now.loan(), now.concept_code(), std::nullopt,
            now.amount()});
      now.next();
    } else {
      if (was.amount() == now.amount()) {
        ++unchanged;
      } else {
        each({RowChange::Kind::changed, now.employee(), now.loan(), now.concept_code(),
              was.amount(), now.amount()});
      }
      was.next();
      now.next();
    }
  }
  return unchanged;
}

RowDiff diff_rows_since(Db& db, std::string_view period, std::int64_t before) {
  RowDiff d;
  d.unchanged =
      each_row_change(db, period, before, [&d](const RowChange& c) { d.changes.push_back(c); });
  return d;
}

RunDiff diff_last_run(Db& db, std::string_view period) {
  RunDiff d;
  {
    Stmt q(db.get(), kRunColumns + "WHERE r.period = ?1 AND r.replaced_by IS NULL");
    q.bind(1, period);
    if (q.step()) {
      d.current = run_of(q);
    } else {
      // No current run is on record, yet rows may exist. An aggregate without GROUP BY returns one
      // row even when nothing matches, so step() needs no test; a count of 0 leaves current unset.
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
    // The highest id wins when several runs name the current one as their replacement.
    Stmt q(db.get(), kRunColumns + "WHERE r.replaced_by = ?1 ORDER BY r.id DESC LIMIT 1");
    q.bind(1, d.current->id);
    if (!q.step()) return d;  // the period's first run: nothing to compare with
    d.replaced = run_of(q);
  }
  return d;
}

}  // namespace tarvo::app

/*
 * Pieces together what is stored of a period's run from several tables, since each may lack its
 * part. current_run() settles which parts exist, and untraced_summary() relies on those flags to
 * choose between counting rows and using the run's own total.
 */
#include "app/run/current_run.h"

namespace tarvo::app {

std::optional<CurrentRun> current_run(Db& db, std::string_view period) {
  CurrentRun r;
  Stmt row(db.get(),
           "SELECT id, run_at, loans FROM runs WHERE period = ?1 AND replaced_by IS NULL "
           "ORDER BY id DESC LIMIT 1");
  row.bind(1, period);
  if (row.step()) {
    r.id = row.integer(0);
    r.run_at = row.text(1);
    r.loans = static_cast<std::size_t>(row.integer(2));
  } else {
    // Without a row in runs, stored results still prove a run; r.id then stays 0 and r.loans
    // empty.
    Stmt rows(db.get(), "SELECT 1 FROM results WHERE period = ?1 LIMIT 1");
    rows.bind(1, period);
    if (!rows.step()) return std::nullopt;
  }
  Stmt traced(db.get(), "SELECT run_at FROM period_traces WHERE period = ?1");
  traced.bind(1, period);
  if (traced.step()) {
    r.traced = true;
    // The trace's time replaces the one read from runs.
    r.run_at = traced.text(0);
  }
  Stmt outcomes(db.get(), "SELECT EXISTS (SELECT 1 FROM loan_outcomes WHERE period = ?1)");
  outcomes.bind(1, period);
  outcomes.step();
  r.outcomes = outcomes.integer(0) != 0;
  return r;
}

RunSummary untraced_summary(Db& db, const CurrentRun& run, std::string_view period,
                            const std::optional<std::string>& employee,
                            const std::optional<std::string>& loan, std::size_t rows) {
  std::optional<std::size_t> loans;
  // The rows of results come first because they hold the employee as of the run; the loans table
  // may have changed since.
  if (run.outcomes) {
    // A loan's employee is the one its rows name, or, for a loan without rows, the book's.
    Stmt q(db.get(),
           "SELECT count(*) FROM loan_outcomes o WHERE o.period = ?1 "
           "AND (?3 IS NULL OR o.loan = ?3) AND (?2 IS NULL OR coalesce("
           "(SELECT employee FROM results x WHERE x.period = o.period AND x.loan = o.loan "
           "LIMIT 1), (SELECT employee FROM loans l WHERE l.loan = o.loan)) = ?2)");
    q.bind(1, period);
    q.bind_or_null(2, employee);
    q.bind_or_null(3, loan);
    q.step();
    loans = static_cast<std::size_t>(q.integer(0));
  } else {
    // This total is of the whole run, as employee and loan are not applied to it.
    loans = run.loans;  // none: not kept (version 1)
  }
  // Left empty when there is no run row, which tells "not kept" apart from a count of zero.
  std::optional<std::size_t> halts;
  if (run.id != 0) {
    Stmt h(db.get(),
           "SELECT count(*) FROM run_halts h WHERE h.run = ?1 AND (?3 IS NULL OR h.loan = ?3) "
           "AND (?2 IS NULL OR (SELECT employee FROM loans l WHERE l.loan = h.loan) = ?2)");
    h.bind(1, run.id);
    h.bind_or_null(2, employee);
    h.bind_or_null(3, loan);
    h.step();
    halts = static_cast<std::size_t>(h.integer(0));
  }
  return RunSummary::untraced(loans, rows, halts);
}

}  // namespace tarvo::app

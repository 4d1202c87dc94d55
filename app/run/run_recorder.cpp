#include "app/run/run_recorder.h"

#include <stdexcept>

#include "app/book/book_time.h"
#include "app/run/loan_traces.h"
#include "app/show/output.h"

namespace tarvo::app {

RunRecorder::RunRecorder(Db& db, std::string_view period, std::string_view plugin,
                         StagedWrites* staged)
    : db_(db), period_(period) {
  sqlite3* s = db.get();
  {
    // Rows of the period that no run holds are those of the last run of an earlier release,
    // which kept no history of its runs: they get a run of their own, before this one, so
    // that this one replaces them like any other run's, keeping them.
    Stmt earlier(s,
                 "INSERT INTO runs (period, run_at, plugin, loans, rows, inputs) "
                 "SELECT ?1, '', '', count(DISTINCT loan), count(*), '' FROM results "
                 "WHERE period = ?1 HAVING count(*) > 0 AND NOT EXISTS "
                 "(SELECT 1 FROM runs WHERE period = ?1 AND replaced_by IS NULL)");
    earlier.bind(1, period);
    earlier.step();
  }
  Stmt ins(s,
           "INSERT INTO runs (period, run_at, plugin, loans, rows, inputs) "
           "VALUES (?1, ?2, ?3, 0, 0, '')");
  ins.bind(1, period).bind(2, std::string_view(book_time_now())).bind(3, plugin);
  ins.step();
  id_ = sqlite3_last_insert_rowid(s);
  const auto replace = [&db, period = std::string(period), id = id_] {
    sqlite3* s = db.get();
    Stmt keep(s,
              "INSERT INTO replaced_results (run, seq, employee, loan, concept, amount) "
              "SELECT r.id, x.seq, x.employee, x.loan, x.concept, x.amount "
              "FROM runs r JOIN results x ON x.period = r.period "
              "WHERE r.period = ?1 AND r.replaced_by IS NULL AND r.id <> ?2");
    keep.bind(1, std::string_view(period)).bind(2, id);
    keep.step();
    Stmt mark(s,
              "UPDATE runs SET replaced_by = ?2 WHERE period = ?1 AND replaced_by IS NULL "
              "AND id <> ?2");
    mark.bind(1, std::string_view(period)).bind(2, id);
    mark.step();
  };
  StagedWrites::replacing(staged, replace);
  halt_ = StagedWrites::insert(db, staged, "run_halts", "run, seq, loan, message, answer");
  halt_.bind(1, id_);
}

void RunRecorder::outcome(const Outcome& o) {
  // Without the writer of the loans' rows the outcome would go nowhere: the run fails, its
  // transaction rolled back, rather than post results without their history.
  if (!rows_) {
    throw std::logic_error("the outcome of loan " + quote_text(o.loan) +
                           " has no writer of the loans' rows (RunRecorder::write_to)");
  }
  rows_->outcome(o);
  all_.add(o.loan);
  all_.add(std::string_view(o.inputs));
}

void RunRecorder::halt(std::string_view loan, std::string_view message, std::string_view answer) {
  halt_.reset();
  halt_.bind(2, ++halts_).bind(3, loan).bind(4, message).bind(5, answer);
  halt_.step();
}

void RunRecorder::finish(std::size_t loans) {
  Stmt u(db_.get(),
         "UPDATE runs SET loans = ?2, rows = (SELECT count(*) FROM results WHERE period = ?3), "
         "inputs = ?4 WHERE id = ?1");
  u.bind(1, id_)
      .bind(2, static_cast<std::int64_t>(loans))
      .bind(3, std::string_view(period_))
      .bind(4, std::string_view(all_.hex()));
  u.step();
}

RunRecorder::Posted RunRecorder::posted() const {
  Stmt q(db_.get(),
         "SELECT rows, coalesce((SELECT max(id) FROM runs WHERE replaced_by = ?1), 0) FROM runs "
         "WHERE id = ?1");
  q.bind(1, id_);
  q.step();
  return {id_, q.integer(0), q.integer(1)};
}

}  // namespace tarvo::app

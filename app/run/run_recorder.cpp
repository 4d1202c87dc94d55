#include "app/run/run_recorder.h"

#include "app/book/book_time.h"

namespace tarvo::app {

namespace {

void bind_opt(RowInsert& s, int i, const std::optional<std::string>& v) {
  if (v) {
    s.bind_view(i, *v);
  } else {
    s.bind_null(i);
  }
}

}  // namespace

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
    Stmt clear(s, "DELETE FROM loan_outcomes WHERE period = ?1");
    clear.bind(1, std::string_view(period));
    clear.step();
  };
  StagedWrites::replacing(staged, replace);
  outcome_ = StagedWrites::insert(db, staged, "loan_outcomes",
                                  "period, loan, f_ult_int, per_i, interest_due, fin_int, "
                                  "inputs, settings_read, balance, amortizado, parts");
  outcome_.bind(1, std::string_view(period_));
  halt_ = StagedWrites::insert(db, staged, "run_halts", "run, seq, loan, message, answer");
  halt_.bind(1, id_);
}

void RunRecorder::outcome(const Outcome& o) {
  outcome_.reset();
  outcome_.bind_view(2, o.loan);
  bind_opt(outcome_, 3, o.f_ult_int);
  outcome_.bind(4, o.per_i).bind(5, std::int64_t{o.interest_due ? 1 : 0});
  bind_opt(outcome_, 6, o.fin_int);
  outcome_.bind_view(7, o.inputs).bind_view(8, o.settings_read);
  outcome_.bind(9, o.balance).bind(10, o.amortizado).bind_view(11, o.parts);
  outcome_.step();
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

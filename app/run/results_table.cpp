/*
 * Replaces a period's rows in the results table and updates loans whose values changed, directly
 * or through staged writes. The constructor prepares both statements, which add() and write_back()
 * then reuse for each row or loan.
 */
#include "app/run/results_table.h"

#include "app/book/book.h"
#include "host/msp.h"

namespace tarvo::app {

ResultsTable::ResultsTable(Db& db, const std::string& period, StagedWrites* staged) {
  // period is captured by value because staged writes may run this after the constructor has
  // returned; db is captured by reference and must still exist then.
  const auto clear = [&db, period] {
    Stmt del(db.get(), "DELETE FROM results WHERE period = ?1");
    del.bind(1, std::string_view(period));
    del.step();
  };
  StagedWrites::replacing(staged, clear);
  insert_ =
      StagedWrites::insert(db, staged, "results", "period, seq, employee, loan, concept, amount");
  // Bound once: add() binds only parameters 2 to 6 and relies on this one surviving reset().
  insert_.bind(1, std::string_view(period));
  update_ = StagedWrites::write_back(db, staged);
}

void ResultsTable::add(std::string_view employee, std::string_view loan,
                       std::string_view concept_code, double amount) {
  insert_.reset();
  insert_.bind(2, ++seq_)
      .bind_view(3, employee)
      .bind_view(4, loan)
      .bind_view(5, concept_code)
      .bind(6, amount);
  insert_.step();
}

void ResultsTable::write_back(const LoadedLoan& loan, host::ConstRecordView msp) {
  const host::StoredDate f_ult = msp.get(host::msp::F_Ult_Int);
  const std::int32_t per_i = msp.get(host::msp::Per_I);
  if (f_ult == loan.f_ult_int && per_i == loan.per_i) return;
  update_.reset();
  // Declared outside the branch because bind_view takes a view, and the text must last until
  // step(). A date that formats as empty is stored as NULL.
  const std::string iso = format_iso_date(f_ult);
  if (iso.empty()) {
    update_.bind_null(1);
  } else {
    update_.bind_view(1, iso);
  }
  update_.bind(2, std::int64_t{per_i}).bind_view(3, loan.key);
  update_.step();
}

}  // namespace tarvo::app

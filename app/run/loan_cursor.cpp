#include "app/run/loan_cursor.h"

#include <cstring>

#include "app/book/book.h"
#include "app/output.h"
#include "app/quote_value.h"

namespace tarvo::app {

namespace {

constexpr const char* kLoansSql = R"sql(
SELECT l.loan, l.employee, l.f_ini_int, l.monto, l.amortizado, l.tp_int, l.tasa_int, l.per_i,
       l.f_ult_int, l.tasa_adic, l.base_int,
       c.cpt_cuota, c.cpt_int, c.desc_saldo, c.cpt_adic, c.monto_min,
       b.balance
FROM loans l
JOIN concept_configs c ON c.id = l.config
LEFT JOIN balances b ON b.loan = l.loan AND b.concept = c.cpt_cuota
WHERE l.payroll_type = ?1
ORDER BY l.loan)sql";

// A plain scan in primary-key order: no sort, no temporary table. Entries of loans of other
// payroll types are read and skipped by the merge.
constexpr const char* kScheduleSql = R"sql(
SELECT loan, capital, cuota FROM schedule ORDER BY loan, seq)sql";

// A date column: NULL is no date. A text that is not a date (a book edited by other means)
// stops the run rather than posting a loan as if it had no date.
host::StoredDate date_or_none(const Stmt& s, int col, std::string_view loan, const char* column) {
  if (s.is_null(col)) return {};
  const auto d = parse_iso_date(s.text(col));
  if (!d) {
    throw BadValue{"loan " + quote_text(loan) + ": " + column + " " + quote_value(s.text(col)) +
                   " is not a date"};
  }
  return *d;
}

}  // namespace

LoanCursor::LoanCursor(Db& db, std::string_view payroll_type)
    : loans_(db.get(), kLoansSql), schedule_(db.get(), kScheduleSql) {
  loans_.bind(1, payroll_type);
  entry_ = schedule_.step();
}

std::size_t LoanCursor::count(Db& db, std::string_view payroll_type) {
  Stmt q(db.get(), "SELECT count(*) FROM loans WHERE payroll_type = ?1");
  q.bind(1, payroll_type);
  q.step();
  return static_cast<std::size_t>(q.integer(0));
}

bool LoanCursor::next(host::standin::ThreadHost& h) {
  if (!loans_.step()) return false;
  const Stmt& q = loans_;
  const std::string_view loan = q.text(0), employee = q.text(1);
  host::RecordView msp = h.msp(), cmp = h.cmp();
  std::memset(msp.mutable_bytes().data(), 0, msp.mutable_bytes().size());
  std::memset(cmp.mutable_bytes().data(), 0, cmp.mutable_bytes().size());
  msp.set(host::msp::Empleado, employee);
  msp.set(host::msp::Prestamo, loan);
  msp.set(host::msp::F_Ini_Int, date_or_none(q, 2, loan, "f_ini_int"));
  msp.set(host::msp::Monto, q.real(3));
  msp.set(host::msp::Amortizado, q.real(4));
  msp.set(host::msp::Tp_Int, q.text(5));
  msp.set(host::msp::Tasa_Int, q.real(6));
  const auto per_i = static_cast<std::int32_t>(q.integer(7));
  msp.set(host::msp::Per_I, per_i);
  const host::StoredDate f_ult = date_or_none(q, 8, loan, "f_ult_int");
  msp.set(host::msp::F_Ult_Int, f_ult);
  msp.set(host::msp::Tasa_Adic, q.real(9));
  msp.set(host::msp::Base_Int, q.text(10));
  cmp.set(host::cmp::Cpt_Cuota, q.text(11));
  cmp.set(host::cmp::Cpt_Int, q.text(12));
  cmp.set(host::cmp::Desc_Saldo, q.real(13));
  cmp.set(host::cmp::Cpt_Adic, q.text(14));
  cmp.set(host::cmp::Monto_Min, q.real(15));

  loan_.key = loan;
  loan_.employee = employee;
  loan_.balance_loan = msp.get(host::msp::Prestamo);
  loan_.balance_concept = cmp.get(host::cmp::Cpt_Cuota);
  loan_.balance = q.is_null(16) ? 0.0 : q.real(16);
  loan_.f_ult_int = f_ult;
  loan_.per_i = per_i;
  load_schedule(h.schedule());
  return true;
}

void LoanCursor::load_schedule(host::standin::ScheduleFile& file) {
  file.clear_entries();
  const std::string_view loan = loan_.key;
  while (entry_ && schedule_.text(0) < loan) entry_ = schedule_.step();
  while (entry_ && schedule_.text(0) == loan) {
    file.add(loan, schedule_.real(1), schedule_.real(2));
    entry_ = schedule_.step();
  }
}

}  // namespace tarvo::app

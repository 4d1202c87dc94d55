#include "app/run/period.h"

#include "app/book/book.h"
#include "app/run/stored_value.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

Result<Period> load_period(Db& db, const std::string& book_path, const std::string& id) {
  Stmt q(db.get(),
         "SELECT p.payroll_type, p.first_day, p.last_day, t.divisor, t.factor, t.max_dias "
         "FROM periods p LEFT JOIN payroll_types t ON t.id = p.payroll_type WHERE p.id = ?1");
  q.bind(1, std::string_view(id));
  if (!q.step()) return bad_input(book_path + ": unknown period " + quote_value(id));
  // The importer refuses a period of a payroll type the book does not hold; a book changed by
  // other means can have one, whose figures (TNM) are then unknown: the join finds no row,
  // and the figures, which a payroll type always has, are NULL.
  if (q.is_null(3)) {
    return bad_input(book_path + ": period " + quote_value(id) + ": payroll type " +
                     quote_value(q.text(0)) + " does not exist");
  }
  Period p;
  p.id = id;
  p.payroll_type = q.text(0);
  p.first_day = q.text(1);
  p.last_day = q.text(2);
  using tables::kPayrollTypes;
  const auto figure = [&](int col, std::string_view name) {
    const Column& c = kPayrollTypes[static_cast<std::size_t>(column_index_of(kPayrollTypes, name))];
    return StoredValue{q, col, c, "payroll_types", id, "period"}.real();
  };
  p.divisor = figure(3, "divisor");
  p.factor = figure(4, "factor");
  p.max_dias = figure(5, "max_dias");
  p.inputs.add_columns(q);
  const auto first = parse_iso_date(p.first_day), last = parse_iso_date(p.last_day);
  if (!first || !last) {
    return bad_input(book_path + ": period " + quote_value(id) + ": " +
                     quote_value(first ? p.last_day : p.first_day) + " is not a date");
  }
  p.f_ini = *first;
  p.f_fin = *last;
  return p;
}

void Period::load_into(host::standin::ThreadHost& h) const {
  h.cpr().set(host::cpr::F_Ini, f_ini);
  h.cpr().set(host::cpr::F_Fin, f_fin);
  h.tnm().set(host::tnm::Divisor, divisor);
  h.tnm().set(host::tnm::Factor, factor);
  h.tnm().set(host::tnm::Max_Dias, max_dias);
}

}  // namespace tarvo::app

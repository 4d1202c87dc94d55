#include "app/run/row_kinds.h"

#include <array>
#include <vector>

#include "host/tarvo_trace.h"
#include "host/text.h"

namespace tarvo::app {

namespace {

// The kinds a loan's trace says were charged, in the order they are posted; empty when the
// run kept no trace of the loan or the trace does not count its rows.
std::vector<RowKind> charged_kinds(const Stmt& q) {
  std::vector<RowKind> kinds;
  if (q.is_null(5)) return kinds;
  for (std::size_t k = 0; k < 3; ++k) {
    if (q.integer(5 + static_cast<int>(k)) == TARVO_REASON_CHARGED) {
      kinds.push_back(static_cast<RowKind>(k));
    }
  }
  if (static_cast<std::int64_t>(kinds.size()) != q.integer(8)) kinds.clear();
  return kinds;
}

// The first kind after `after` whose configured code, as a row keeps it, is the concept.
RowKind matched_kind(const Stmt& q, std::string_view concept_code, int after) {
  for (int k = after + 1; k < 3; ++k) {
    const std::string_view code = as_posted(q.text(9 + k));
    if (host::not_blank(code) && host::equal_padded(concept_code, code)) {
      return static_cast<RowKind>(k);
    }
  }
  return RowKind::other;
}

// The rows of the query below (bound and ready to step), each with its kind.
void kind_rows(Stmt& q, const std::function<void(const KindedRow&)>& each) {
  std::string period, loan;
  std::vector<RowKind> charged;
  std::size_t index = 0;  // the row's place among its loan's rows
  int previous = -1;      // the kind of the loan's previous row
  while (q.step()) {
    KindedRow row{q.integer(0), q.text(1), q.text(2), q.text(3), q.real(4)};
    if (index == 0 || row.loan != loan || q.text(12) != period) {
      loan = row.loan;
      period = q.text(12);
      charged = charged_kinds(q);
      index = 0;
      previous = -1;
    }
    row.kind =
        index < charged.size() ? charged[index] : matched_kind(q, row.concept_code, previous);
    if (row.kind != RowKind::other) previous = static_cast<int>(row.kind);
    ++index;
    each(row);
  }
}

// The rows of the periods that `where` picks, in the order given.
std::string kinded_rows_sql(std::string_view where, std::string_view order) {
  return std::string(
             "SELECT r.seq, r.employee, r.loan, r.concept, r.amount, "
             "t.motivo_cuota, t.motivo_int, t.motivo_adic, t.rows, "
             "coalesce(c.cpt_cuota, ''), coalesce(c.cpt_int, ''), coalesce(c.cpt_adic, ''), "
             "r.period FROM results r "
             "LEFT JOIN loan_calls t ON t.period = r.period AND t.loan = r.loan "
             "LEFT JOIN loans l ON l.loan = r.loan "
             "LEFT JOIN concept_configs c ON c.id = l.config WHERE ") +
         std::string(where) + " ORDER BY " + std::string(order);
}

}  // namespace

const char* row_kind_name(RowKind k) {
  switch (k) {
    case RowKind::installment:
      return "installment";
    case RowKind::interest:
      return "interest";
    case RowKind::additional:
      return "additional";
    case RowKind::other:
      return "other";
  }
  return "other";
}

void for_each_kinded_row(Db& db, std::string_view period,
                         const std::function<void(const KindedRow&)>& each, RowOrder order) {
  Stmt q(db.get(), kinded_rows_sql("r.period = ?1",
                                   order == RowOrder::by_employee ? "r.employee, r.seq" : "r.seq"));
  q.bind(1, period);
  kind_rows(q, each);
}

void for_each_kinded_row_by_employee(Db& db, std::span<const std::string> periods,
                                     const std::function<void(const KindedRow&)>& each) {
  if (periods.empty()) return;
  std::string in;
  for (std::size_t i = 1; i <= periods.size(); ++i) in += (i > 1 ? ",?" : "?") + std::to_string(i);
  Stmt q(db.get(), kinded_rows_sql("r.period IN (" + in + ")", "r.employee, r.period, r.seq"));
  for (std::size_t i = 0; i < periods.size(); ++i) {
    q.bind(static_cast<int>(i) + 1, std::string_view(periods[i]));
  }
  kind_rows(q, each);
}

}  // namespace tarvo::app

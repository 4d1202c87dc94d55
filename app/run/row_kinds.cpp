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
  Stmt q(db.get(),
         std::string("SELECT r.seq, r.employee, r.loan, r.concept, r.amount, "
                     "t.motivo_cuota, t.motivo_int, t.motivo_adic, t.rows, "
                     "coalesce(c.cpt_cuota, ''), coalesce(c.cpt_int, ''), coalesce(c.cpt_adic, '') "
                     "FROM results r "
                     "LEFT JOIN loan_calls t ON t.period = r.period AND t.loan = r.loan "
                     "LEFT JOIN loans l ON l.loan = r.loan "
                     "LEFT JOIN concept_configs c ON c.id = l.config "
                     "WHERE r.period = ?1 ORDER BY ") +
             (order == RowOrder::by_employee ? "r.employee, r.seq" : "r.seq"));
  q.bind(1, period);
  std::string loan;
  std::vector<RowKind> charged;
  std::size_t index = 0;  // the row's place among its loan's rows
  int previous = -1;      // the kind of the loan's previous row
  while (q.step()) {
    KindedRow row{q.integer(0), q.text(1), q.text(2), q.text(3), q.real(4)};
    if (index == 0 || row.loan != loan) {
      loan = row.loan;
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

}  // namespace tarvo::app

// Which of a loan's three charges each stored row of a period's current run is: the
// installment, the interest or the additional charge. Accounting books them apart, and a row
// only holds its concept code (TAB_N:Concepto keeps the first 4 characters of the configured
// code), so the code alone can be ambiguous: a configuration with installment C100A and
// additional charge C100B posts both as "C100".
//
// The rule, from the stored trace of the loan's call first:
//
//   A call posts at most one row of each kind, always in the order installment, interest,
//   additional charge, and its trace says of each kind whether it was charged. So the loan's
//   rows, in the order they were posted, are the kinds charged, in that order:
//
//     charged: installment, additional   rows: C100 C100   ->  installment, additional
//     charged: interest                  rows: C101        ->  interest
//
//   When the period's run kept no trace of the loan (a run of an earlier release), or the
//   trace does not count the loan's rows (the book was edited by other means), each row is
//   matched against the loan's configuration as the book holds it now: the first kind after
//   the loan's previous row whose code, cut to 4 characters, is the row's concept
//
//     config C100/C101/C102   rows: C100 C102   ->  installment, additional
//
//   and a row that matches none is "other", counted apart and never dropped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "host/tab_n.h"

namespace tarvo::app {

// In the order a call posts them; other: a row whose kind cannot be told.
enum class RowKind { installment, interest, additional, other };
inline constexpr std::size_t kRowKinds = 4;

// A configured concept code as a posted row keeps it: TAB_N:Concepto's width, the first 4
// characters ("C100A" -> "C100").
constexpr std::string_view as_posted(std::string_view code) {
  return code.substr(0, std::min(code.size(), host::tab_n::Concepto.size - 1));
}

// "installment", "interest", "additional", "other": the word of the machine forms.
const char* row_kind_name(RowKind k);

struct KindedRow {
  std::int64_t seq = 0;
  std::string_view employee, loan, concept_code;  // valid during the call only
  double amount = 0;
  RowKind kind = RowKind::other;
};

// The order of the rows: as posted, or by employee (bytes) and, within one, as posted. Either
// way a loan's rows come together, in the order they were posted.
enum class RowOrder { posted, by_employee };

// Calls each with every row of the period's current run (results), in the order asked, with
// its kind by the rule above. Throws DbError.
void for_each_kinded_row(Db& db, std::string_view period,
                         const std::function<void(const KindedRow&)>& each,
                         RowOrder order = RowOrder::posted);

// The same for the rows of several periods at once, by employee (bytes), then period, each
// loan's rows of a period together in the order posted. Throws DbError.
void for_each_kinded_row_by_employee(Db& db, std::span<const std::string> periods,
                                     const std::function<void(const KindedRow&)>& each);

}  // namespace tarvo::app

/*
 * Digests one loan's inputs at two grains: hex() folds everything into a single digest, for which
 * loan_ takes the row and the balance together, while parts() keeps row_ and balance_ apart. One
 * object serves loan after loan, with restart() called between them.
 */
#include "app/book/loan_inputs.h"

#include <iterator>

namespace tarvo::app {

void LoanFingerprint::loan(const Stmt& row, int columns, Whole per_i, Date f_ult_int,
                           std::optional<double> balance) {
  for (int i = 0; i < columns; ++i) {
    for (Fingerprint* f : {&loan_, &row_}) {
      if (i == per_i.col) {
        f->add(per_i.value);
      } else if (i == f_ult_int.col) {
        if (f_ult_int.iso) {
          f->add(*f_ult_int.iso);
        } else {
          f->add_null();
        }
      } else {
        f->add_column(row, i);
      }
    }
  }
  // As a REAL column of the loan's row, or its NULL, would be added.
  for (Fingerprint* f : {&loan_, &balance_}) {
    if (balance) {
      f->add(*balance);
    } else {
      f->add_null();
    }
  }
}

void LoanFingerprint::entry(double capital, double cuota) {
  entries_.add(capital);
  entries_.add(cuota);
}

void LoanFingerprint::setting(std::string_view name, std::string_view answer) {
  settings_.add(name);
  settings_.add(answer);
}

std::string LoanFingerprint::hex() const {
  return Fingerprint::hex_of_parts({&period_, &loan_, &entries_, &settings_});
}

std::string LoanFingerprint::parts() const {
  // Ties the four digests below to the names in kInputParts by number only; their order has to be
  // kept in step by hand.
  static_assert(std::size(kInputParts) == 4);
  return row_.hex64() + " " + balance_.hex64() + " " + entries_.hex64() + " " + settings_.hex64();
}

void LoanFingerprint::restart() {
  // period_ is left alone, as it refers to a fingerprint the caller owns.
  row_.clear();
  balance_.clear();
  loan_.clear();
  entries_.clear();
  settings_.clear();
}

}  // namespace tarvo::app

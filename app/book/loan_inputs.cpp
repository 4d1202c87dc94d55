#include "app/book/loan_inputs.h"

namespace tarvo::app {

void LoanFingerprint::loan(const Stmt& row, int columns, Whole per_i, Date f_ult_int) {
  for (int i = 0; i < columns; ++i) {
    if (i == per_i.col) {
      loan_.add(per_i.value);
    } else if (i == f_ult_int.col) {
      if (f_ult_int.iso) {
        loan_.add(*f_ult_int.iso);
      } else {
        loan_.add_null();
      }
    } else {
      loan_.add_column(row, i);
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

void LoanFingerprint::restart() {
  loan_.clear();
  entries_.clear();
  settings_.clear();
}

}  // namespace tarvo::app

// The fingerprint of what the book gives each loan's call in a run, computed the same way by
// `tarvo run` (as the loan cursor loads the loan) and by `tarvo close` (which loads the loans
// again through the same cursor, without calling the plug-in, to check that nothing changed).
//
// It covers, in this order: the period and its payroll type (CPR, TNM), the loan row of the
// cursor's query (MSP, CMP and the balance that answers O_SLDMSP) with MSP:F_Ult_Int and
// MSP:Per_I as the call left them (the run stores them back, so the book right after the run
// holds exactly these), the loan's schedule entries (CEP), and each setting the call read with
// the answer it got (an absent setting answers its default, which the run then records).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/book/fingerprint.h"
#include "app/book/sqlite_db.h"

namespace tarvo::app {

// Builds one loan's fingerprint; the parts may come in any order, the digest is always of
// period, loan, entries, settings.
class LoanFingerprint {
 public:
  explicit LoanFingerprint(const Fingerprint& period) : period_(period) {}

  struct Whole {
    int col;
    std::int64_t value;
  };
  struct Date {
    int col;
    std::optional<std::string_view> iso;  // nullopt: no date
  };
  // The first columns of the current row of the loan query, with two of them given other
  // values.
  void loan(const Stmt& row, int columns, Whole per_i, Date f_ult_int);
  void entry(double capital, double cuota);
  void setting(std::string_view name, std::string_view answer);
  std::string hex() const;
  // For the next loan: empty again, keeping the room it had.
  void restart();

 private:
  const Fingerprint& period_;
  Fingerprint loan_, entries_, settings_;
};

}  // namespace tarvo::app

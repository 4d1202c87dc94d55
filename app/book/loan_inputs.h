// The fingerprint of what the book gives each loan's call in a run, computed the same way by
// `tarvo run` (as the loan cursor loads the loan) and by `tarvo close` (which loads the loans
// again through the same cursor, without calling the plug-in, to check that nothing changed).
//
// It covers, in this order: the period and its payroll type (CPR, TNM), the loan row of the
// cursor's query (MSP, CMP and the balance that answers O_SLDMSP) with MSP:F_Ult_Int and
// MSP:Per_I as the call left them (the run stores them back, so the book right after the run
// holds exactly these), the loan's schedule entries (CEP), and each setting the call read with
// the answer it got (an absent setting answers its default, which the run then records).
//
// Beside the digest, the parts that a person can name are digested apart (kInputParts, in
// that order, separated by a blank), so that a close can say which of them changed since the
// run; the period's own part is the same for every loan and is not among them.
//
//   parts()  "3f5a09c1d2e4b6a7 77c0... 1e2d... 9ab0..."  (the loan's row, its balance, ...)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/book/fingerprint.h"
#include "app/book/sqlite_db.h"

namespace tarvo::app {

// The parts of a loan's inputs that parts() digests apart, in that order, as a person names
// them.
inline constexpr std::string_view kInputParts[] = {"the loan's row", "the balance", "the schedule",
                                                   "a setting"};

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
  // values, then the balance that answers O_SLDMSP (nullopt: the book holds none, which the
  // run reads as 0).
  void loan(const Stmt& row, int columns, Whole per_i, Date f_ult_int,
            std::optional<double> balance);
  void entry(double capital, double cuota);
  void setting(std::string_view name, std::string_view answer);
  std::string hex() const;
  // The digest of each of kInputParts, separated by a blank.
  std::string parts() const;
  // For the next loan: empty again, keeping the room it had.
  void restart();

 private:
  const Fingerprint& period_;
  Fingerprint loan_, entries_, settings_;
  Fingerprint row_, balance_;  // loan_ apart: its columns but the last, and the last
};

}  // namespace tarvo::app

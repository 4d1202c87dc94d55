// The loans of a run, one at a time, into the host's record buffers.
//
// One query walks the loans of the period's payroll type in loan-key order (BINARY
// collation), joined with each loan's concept configuration; two more walk alongside it the
// schedule in (loan, seq) order and the balances in (loan,
// concept) order, so that only one loan's entries are held at a time, memory does not grow
// with the book, and no loan asks a query of its own. The cursor owns the statements and the
// order of their columns: the loan query lists the columns of loans and of concept_configs
// that tables.h loads into a record field, in table order, and every value is checked as it
// is loaded (stored_value.h).
//
//   LoanCursor loans(db, "MEN");
//   while (loans.next(host)) {   // MSP, CMP and the schedule file now hold the loan
//     call(); use(loans.loan());
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/book_check.h"
#include "app/book/loan_inputs.h"
#include "app/book/sqlite_db.h"
#include "app/run/broken_loans.h"
#include "app/run/period.h"
#include "app/run/stored_value.h"
#include "host/record_view.h"
#include "standin/thread_host.h"

namespace tarvo::app {

// The loan the buffers hold. The views are valid until the next call of next().
struct LoadedLoan {
  std::string_view key, employee;  // as stored
  // The (loan, concept) whose balance the cursor read, as the buffers hold them (MSP:Prestamo,
  // CMP:Cpt_Cuota), and that balance: 0 when the book has none.
  std::string_view balance_loan, balance_concept;
  double balance = 0;
  bool has_balance = false;    // the book holds that balance
  std::string_view cpt_cuota;  // the concept of that balance, as stored
  double amortizado = 0;       // MSP:Amortizado as loaded
  // MSP:F_Ult_Int and MSP:Per_I as loaded, to tell what the call wrote back.
  host::StoredDate f_ult_int;
  std::int32_t per_i = 0;
};

// A loan's schedule entries as loaded, in seq order.
struct LoadedEntries {
  std::vector<std::int64_t> seq;
  std::vector<double> capital;
};

// The loans whose keys are at least from and below to (BINARY collation); none: unbounded.
struct KeyRange {
  std::optional<std::string> from, to;
};

class LoanCursor {
 public:
  // The loans the run of `period` calls: those of its payroll type, less the loans retired
  // from it or an earlier period (app/book/retire_loans.h).
  LoanCursor(Db& db, const Period& period, const KeyRange& range = {});
  // Every loan of the payroll type, retired or not.
  LoanCursor(Db& db, std::string_view payroll_type, const KeyRange& range = {});

  // The keys that split the loans of the payroll type into ranges of `every` loans (one
  // fewer key than ranges), in key order: one walk of the index.
  static std::vector<std::string> boundaries(Db& db, std::string_view payroll_type,
                                             std::size_t every);

  // Zeroes MSP and CMP of h and fills them and the schedule file with the next loan; false
  // after the last. Throws BadValue for a stored value that breaks its column's rules, and
  // DbError.
  bool next(host::standin::ThreadHost& h);
  const LoadedLoan& loan() const { return loan_; }

  // From now on, each loan's inputs are fingerprinted as they are loaded (see loan_inputs.h);
  // period_inputs must outlive the cursor.
  void fingerprint_inputs(const Fingerprint& period_inputs);
  // The current loan's fingerprint, with MSP:F_Ult_Int and MSP:Per_I as the call left them;
  // once per loan, after fingerprint_inputs() and with the setting reads added to inputs().
  std::string inputs_digest(const host::StoredDate& f_ult_int, std::int32_t per_i);
  LoanFingerprint& inputs() { return *inputs_; }
  // The current loan's fingerprint part by part (LoanFingerprint::parts), after inputs_digest().
  std::string inputs_parts() const { return inputs_->parts(); }

  // From now on, each loan's entries are also kept as entries() tells them.
  void keep_entries() { kept_.emplace(); }
  const LoadedEntries& entries() const { return *kept_; }

  // How many loans the cursor loads (one query of its own).
  static std::size_t count(Db& db, std::string_view payroll_type);

  // From now on, the loans walked that have a finding of their own are counted, the first
  // first_n named (the loans loans_with_findings tells of, from the rows the cursor reads
  // anyway).
  void tell_findings(std::size_t first_n);
  const LoanFindings& findings() const { return findings_; }
  // The loans walked past, not loaded, because their config names no configuration.
  const BrokenLoans& broken() const { return broken_; }

 private:
  // Steps the schedule to the loan's first entry: false when it has none.
  bool reach_schedule(std::string_view loan);
  // Steps the balances past the loan's rows, keeping the one under concept_code in
  // stored_balance_: true when the loan has balances but none under it.
  bool reach_balance(std::string_view loan, std::string_view concept_code);
  // Each true when the loan has schedule entries.
  bool load_schedule(host::standin::ScheduleFile& file);
  bool skip_schedule(std::string_view loan);
  // texts: the loan's texts as loaded, by query column.
  void note_findings(const std::string_view* texts, bool entries, bool unread_balances);
  LoanCursor(Db& db, std::string_view payroll_type, const KeyRange& range, const Period* period);

  Stmt loans_, schedule_, balances_;
  bool entry_ = false;                    // schedule_ holds an entry not yet taken
  bool balance_row_ = false;              // balances_ holds a row not yet taken
  std::optional<double> stored_balance_;  // the current loan's, as the book holds it
  LoadedLoan loan_;
  const Fingerprint* period_inputs_ = nullptr;
  std::optional<LoanFingerprint> inputs_;
  std::optional<LoadedEntries> kept_;
  std::optional<std::size_t> named_findings_;
  LoanFindings findings_;
  BrokenLoans broken_;
};

}  // namespace tarvo::app

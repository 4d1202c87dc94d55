// What the book keeps of each loan's call in a run, unless the run is dry: the plug-in's
// trace (the reason of each concept and the figures that made each amount), the records as
// they were loaded for the call, the balance the book answered, the settings answered with
// their default and the halts answered "go on". `tarvo results`, `explain` and `report` read
// it back; nothing is worked out again from the rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/book/staged_writes.h"
#include "app/run/loan_cursor.h"
#include "app/run/run_recorder.h"
#include "app/run/run_summary.h"
#include "host/record_view.h"
#include "host/tarvo_trace.h"

namespace tarvo::app {

// One loan's row of loan_runs, its values as they are inserted: the call's part and the
// outcome's, each encoded by a function of its own that keeps no state, so that the thread
// that called the loan may make it. A value of the outcome is in its small form
// (app/book/trace_record.h) when it has one, else the text it was.
struct LoanRow {
  using Small = std::variant<std::monostate, std::int64_t, std::vector<std::uint8_t>, std::string>;
  // The outcome.
  std::string loan;
  Small f_ult_int, fin_int, inputs, parts;  // monostate: NULL
  std::int64_t per_i = 0;
  bool interest_due = false;
  std::string settings_read;
  double balance = 0, amortizado = 0;
  // The call; called false: none kept.
  bool called = false;
  std::string employee;
  std::int64_t rows = 0, motivo_cuota = 0, motivo_int = 0, motivo_adic = 0, halts = 0;
  // The MSP and the trace in one value (app/book/call_form.h), made against the balance and
  // amortizado here, which insert() checks are the row's.
  std::vector<std::uint8_t> call, cmp;
  double call_balance = 0, call_amortizado = 0;
  std::string defaults;
};

class LoanTraces {
 public:
  // Deletes the period's earlier rows. Throws DbError.
  // staged: the rows go there until it publishes them, and the earlier rows are deleted then.
  LoanTraces(Db& db, const std::string& period, StagedWrites* staged = nullptr);

  struct Call {
    const LoadedLoan& loan;
    std::size_t rows;
    const tarvo_trace& trace;
    // The records after the call; MSP:F_Ult_Int and MSP:Per_I are put back as loaded.
    host::ConstRecordView msp, cmp, cpr, tnm;
    double balance;
    std::string_view defaults;  // setting names, one a line
    std::size_t halts;
    // The MSP and the trace in one value, made by encode_call_value() against the loan and
    // balance, when the thread that called made it already; empty: it is made here.
    std::span<const std::uint8_t> call_value = {};
  };
  // The call of a loan, then its outcome, which writes the loan's row.
  void add(const Call& c);
  void outcome(const RunRecorder::Outcome& o);

 private:
  void insert(LoanRow& r);

  // The id of a loaded CMP in period_cmps, kept there the first time.
  std::int64_t cmp_id(const std::vector<std::uint8_t>& cmp);

  RowInsert insert_, period_, cmp_;
  std::map<std::vector<std::uint8_t>, std::int64_t> cmps_;
  std::int64_t seq_ = 0;
  bool first_ = true;
  LoanRow row_;  // of the loan whose call came last, until its outcome does
};

// The value of a call's MSP and trace (app/book/call_form.h), the MSP as the call left it with
// its write-backs undone (f_ult_int and per_i as loaded), against the balance, the MSP's
// Amortizado, the loan and its employee; into out, which keeps its room.
void encode_call_value(host::ConstRecordView msp_after, host::StoredDate f_ult_int,
                       std::int32_t per_i, const tarvo_trace& trace, double balance,
                       std::string_view loan, std::string_view employee,
                       std::vector<std::uint8_t>& out);

// The call's part and the outcome's part of a loan's row.
void encode_call(const LoanTraces::Call& c, LoanRow& row);
void encode_outcome(const RunRecorder::Outcome& o, LoanRow& row);

// One loan's stored call, as add() kept it.
struct StoredCall {
  std::int64_t seq = 0;
  std::string loan, employee;
  std::size_t rows = 0;
  tarvo_trace trace{};
  std::vector<std::uint8_t> msp, cmp, cpr, tnm;
  double balance = 0;
  std::vector<std::string> defaults;
  std::size_t halts = 0;
};

// The stored call of loan in the period's current run; nullopt when the run did not call it.
// Throws DbError, and BadValue when the stored trace cannot be read.
std::optional<StoredCall> stored_call(Db& db, std::string_view period, std::string_view loan);

// The summary of the period's current run from its stored calls, as the run printed it, of
// the loans of employee and loan when given; that of no loan for a run that called none;
// nullopt when the period has no stored calls otherwise (no run, or an earlier release's).
// Throws DbError.
std::optional<RunSummary> stored_summary(Db& db, std::string_view period,
                                         const std::optional<std::string>& employee = {},
                                         const std::optional<std::string>& loan = {});

}  // namespace tarvo::app

// What a run did, after its rows and totals: the loans called and the rows posted, the loans
// that got nothing with the reasons the plug-in gave for each of their concepts, and the halts
// that were answered "go on". From the plug-in's trace of each call, not from the rules.
//
//   2 loans got nothing:
//     1 loan: the balance is not positive: PR-0007
//     1 loan: no schedule entry reaches the amortized principal (installment); the interest is
//       not yet due (interest); the additional rate is not above 0 (additional charge): PR-0012
//   1 halt answered "go on"
//
// Each group names its first kNamedWithout loans in key order, then "and N more".
//
// or "every loan got at least one row" and "no halt messages" when there were none. Of a run
// of an earlier release, which kept no trace of its calls, only the counts:
//
//   the reasons of the loans that got nothing were not kept by the earlier release that ran it
//   its halts were not kept either
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run/amount_warnings.h"
#include "app/run/broken_loans.h"
#include "app/show/output.h"
#include "host/tarvo_trace.h"

namespace tarvo::app {

class RunSummary {
 public:
  // The three reasons of a loan's call, in concept order.
  using Reasons = std::array<std::int32_t, 3>;

  // The loans a group of the loans that got nothing names; the count gives the rest.
  static constexpr std::size_t kNamedWithout = 10;

  // A loan's call, in key order: the loan, its reasons and how many rows it posted.
  void loan(std::string_view key, const Reasons& reasons, std::size_t rows);
  // A dry run's summary (JSON "dry_run": true); a posting's, and what `results` shows of it,
  // false.
  void dry_run(bool dry) { dry_run_ = dry; }
  void halts_answered(std::size_t n) { halts_ = n; }
  // The loans that repeat the latest closed period (JSON "repeats": count, loans, period).
  void repeats(std::size_t n, std::vector<std::string> first, std::string closed_period) {
    repeats_ = n;
    repeating_ = std::move(first);
    repeats_period_ = std::move(closed_period);
  }
  // The charges that look wrong against the closed period (JSON "warnings").
  void amount_warnings(std::vector<AmountWarning> w) { warnings_ = std::move(w); }
  // The loans that read a setting with a finding (JSON "setting_findings").
  void setting_findings(std::size_t loans) { setting_findings_ = loans; }
  // The loans not called, their configuration missing (JSON "skipped": count, loans).
  void skipped(BrokenLoans b) { skipped_ = std::move(b); }
  // The loans of the payroll type left out as retired from the period or an earlier one
  // (JSON "retired", and the counts line, when there are any).
  void retired(std::size_t loans) { retired_ = loans; }
  std::size_t retired() const { return retired_; }

  // The summary of a run that kept no trace of its calls (a run of an earlier release): how
  // many loans it called and rows it posted, without the reasons of the loans that got
  // nothing; loans and halts (answered "go on"): none when that was not kept either.
  static RunSummary untraced(std::optional<std::size_t> loans, std::size_t rows,
                             std::optional<std::size_t> halts);

  // The lines of the table form, each ending in a newline (the counts of loans and rows are
  // the table's own last line).
  std::string text() const;
  // {"dry_run":false,"loans":3,"rows":4,"loans_without_rows":2,
  //  "without_rows":[{"count":1,"loans":["PR-0007"],"reasons":{...}}],"halts":1}, then "repeats",
  //  "warnings", "setting_findings", "skipped" and "retired" when there are any
  Json json() const;

  std::size_t loans() const { return loans_; }
  bool loans_kept() const { return loans_kept_; }
  std::size_t rows() const { return rows_; }

 private:
  std::size_t loans_ = 0, rows_ = 0, halts_ = 0, without_ = 0, repeats_ = 0;
  bool traced_ = true, loans_kept_ = true, halts_kept_ = true, dry_run_ = false;
  std::vector<std::string> repeating_;
  std::string repeats_period_;
  std::size_t setting_findings_ = 0, retired_ = 0;
  BrokenLoans skipped_;
  std::vector<AmountWarning> warnings_;
  struct Without {
    std::size_t count = 0;
    std::vector<std::string> first;  // the first kNamedWithout loans, in key order
  };
  std::map<Reasons, Without> without_rows_;  // by the loan's three reasons
};

// Reasons of a trace, in concept order.
RunSummary::Reasons reasons_of(const tarvo_trace& t);

}  // namespace tarvo::app

// The loans of a run that read a setting with a finding (app/book/setting_rules.h): a value
// the rules read as none of theirs, such as MSP:TpCalcInt "NORMAL", which they read as "NORM"
// and so as the elapsed-day method. The run says after its output how many read one, naming
// the first few such settings (each value once), and gives the count in its JSON summary
// (summary.setting_findings); `results` counts them again from the stored calls.
//
//   SettingReads s;
//   s.loan(hooks.reads());     // after each call
//   s.loans                    how many read one
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/run/book_hooks.h"

namespace tarvo::app {

// How many of the settings are named.
inline constexpr std::size_t kSettingsNamed = 3;

struct SettingReads {
  std::size_t loans = 0;
  struct Read {
    std::string name, value, effect;
  };
  std::vector<Read> first;  // the first few read, each once, in the order met

  // One loan's reads.
  void loan(std::span<const BookHooks::Read> reads);
  // Those of a later range of loan keys.
  void add(const SettingReads& later);
  // "2 loans of period P read a setting with a finding: MSP:TpCalcInt "NORMAL" (the interest
  // ...); see tarvo check BOOK"; empty when none did.
  std::string note(std::string_view period, std::string_view book) const;

 private:
  void name(const Read& r);
};

// Whether the rules read the answer as none of theirs (a setting of a name no rule reads is
// never asked for).
bool has_finding(std::string_view name, std::string_view answer);

}  // namespace tarvo::app

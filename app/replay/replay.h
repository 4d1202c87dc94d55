// Replay: one loan case, given as JSON, loaded into the host's real record buffers, run
// through the plug-in's entry, and read back as JSON. The README's "Command-line host" section
// describes the cases: their keys, what is read back, and the errors.
//
//   Result<ParsedCases> p = parse_cases(text);   // never throws, never prints
//   if (!p) report(p.failure().message);         // e.g. "case 2: msp: unknown key \"Foo\""
//   for (const ReplayCase& c : p->cases) results.push_back(replay_case(c, plugin.entry));
//   print(cases_output(results, p->array));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/result.h"
#include "app/show/output.h"
#include "export/tarvo.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/tnm.h"

namespace tarvo::app {

struct ReplayCase {
  std::optional<std::string> name;
  // The record buffers as the case fills them; fields the case leaves out are zero bytes.
  std::array<std::uint8_t, host::msp::kSize> msp{};
  std::array<std::uint8_t, host::cmp::kSize> cmp{};
  std::array<std::uint8_t, host::cpr::kSize> cpr{};
  std::array<std::uint8_t, host::tnm::kSize> tnm{};
  struct Entry {
    std::string prestamo;  // as given; the schedule file cuts it to CEP:Prestamo (12)
    double capital = 0;
    double cuota = 0;
  };
  std::vector<Entry> schedule;  // in the order given
  std::vector<double> balance;  // the n-th query answers [n], the last repeating; empty: 0
  std::vector<std::pair<std::string, std::string>> settings;  // name, stored value
};

struct ParsedCases {
  std::vector<ReplayCase> cases;
  bool array = false;  // the input was an array of cases (the output is one too)
};

// Parses one case object or an array of them from JSON text held in memory; a bad-input
// failure names what and where. Never throws (an allocation failure is reported as a
// failure), never prints, never exits.
Result<ParsedCases> parse_cases(std::string_view json_text) noexcept;

// Runs one case through the entry of the loaded plug-in, on the calling thread, and returns
// its result object. Uses this thread's ThreadHost and the process's concept table.
Json replay_case(const ReplayCase& c, tarvo_entry entry);

// The output document: the one result, or the array of them.
std::string cases_output(const std::vector<Json>& results, bool array);

}  // namespace tarvo::app

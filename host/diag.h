// Reports to the host, and the contract checks for a host in development.
//
// Every refused call and every contract violation of the host that the plug-in detects is
// reported once, with a TARVO_REPORT_* code and a message saying what and where: to the
// table's report entry when the table has one, and with TARVO_DIAG=1 in the environment also
// as one line on standard error:
//
//   tarvo: diag: TARVO refused: the host table's abi_version is 4, this plug-in serves 5 to 6
//   tarvo: diag: TARVO refused: record MSP (tarvo_buffers.msp) is 199 bytes, its layout needs 200
//
// A host refused on every call would write a line a call: the lines of each code stop after
// its first 20, and then one line gives the count at every 10,000th report of that code.
//
// The variable is read once, at the first check. Without it, and without a report entry,
// nothing is formatted, and a call that reports nothing pays for none of this.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/tarvo_host.h"

namespace tarvo::host {

// Where a call's reports go: the table's report entry and its ctx, or nowhere (a NULL table,
// a table of version 5, a report left NULL).
struct Reporter {
  void* ctx = nullptr;
  void (*report)(void* ctx, std::int32_t code, tarvo_text message) = nullptr;
};

// True when TARVO_DIAG is "1".
bool diag_enabled();

// Reports code with the formatted message: to the host's report, when there is one, and
// under TARVO_DIAG as a line on standard error, within the limit of each code.
[[gnu::format(printf, 3, 4)]] void report(const Reporter& to, tarvo_report code, const char* format,
                                          ...);
[[gnu::format(printf, 3, 0)]] void vreport(const Reporter& to, tarvo_report code,
                                           const char* format, std::va_list args);

// Lines of one code written in full, and every how many reports a count follows them.
inline constexpr std::uint64_t kDiagLinesShown = 20;
inline constexpr std::uint64_t kDiagCountEvery = 10'000;

}  // namespace tarvo::host

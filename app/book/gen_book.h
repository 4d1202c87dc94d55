// A synthetic loan book for measuring `tarvo run` at scale: N loans with about K schedule
// entries each, and one period ready to run. The same (loans, entries, seed) always gives
// the same book, byte for byte in its tables: every value is drawn from a SplitMix64 stream
// seeded by the seed and the loan's number, never from the library's distributions.
//
// The loans vary the way a payroll office's do. For loan number i (from 0):
//   - about 5% have no schedule entries, the others between K/2 and 3K/2;
//   - about 5% are fully amortized (MSP:Amortizado beyond the schedule: no installment), the
//     others stop the walk at an entry drawn over the whole schedule;
//   - interest mode A (60%), V (30%) or none (10%); year basis J or 360 evenly;
//   - one employee in three reads MSP:TpCalcInt = "D" (elapsed days) from an employee
//     setting, the others the book's "N" (period);
//   - half bear an additional charge; about 2% have a balance of 0.
// With names, every employee has a name in employees (a given name and two surnames, drawn
// from a stream of its own, so the loans are those of the same book without names) and every
// concept code of the configurations a description in concepts.
//
//   gen_book("book.db", {.loans = 1000, .entries = 24, .seed = 1});
//   // then: tarvo run book.db --period 2026-01
#pragma once

#include <cstdint>
#include <string>

#include "app/result.h"

namespace tarvo::app {

inline constexpr const char* kGenPeriod = "2026-01";

struct GenOptions {
  std::int64_t loans = 0;
  std::int64_t entries = 24;
  std::uint64_t seed = 1;
  bool names = false;  // the employees' names and the concepts' descriptions too
};

struct GenStats {
  std::int64_t loans = 0;
  std::int64_t entries = 0;  // schedule rows written
};

// Writes a new book at path, which must not exist. The book is built beside it under a
// temporary name and renamed into place only when complete, so a failure leaves nothing.
// Returns what it wrote, or a bad-input failure naming why it could not.
Result<GenStats> gen_book(const std::string& path, const GenOptions& opts);

}  // namespace tarvo::app

// Where a loan's principal reached (MSP:Amortizado) goes once this period's installment is
// paid, so that the next period's schedule walk stops at the entry after the one it charged.
//
// The walk adds each entry's principal (CEP:Capital) in seq order to a binary64 running total
// that starts at 0, and stops at the first entry whose total is at least amortizado. It can
// stop at an entry only when the entry's total exceeds the totals of every entry before it:
// otherwise an earlier entry reached amortizado first. So the next entry the walk can reach,
// after the one charged, is the first later entry whose total, added exactly as the walk adds
// it, exceeds every earlier total; amortizado becomes that total, binary hair and all. The
// entries on the way are passed (no principal, a negative one, or one that leaves the total
// where a larger total was): no amortizado makes the walk charge them. When no entry is left,
// amortizado becomes the smallest binary64 above every total, and the walk runs out.
//
//   principal 1000, 1000, 1000, charged entry 1        -> entry 2, amortizado 2000, 0 passed
//   principal 500, 0, -100, 100, 300, charged entry 1  -> entry 5, amortizado 800, 3 passed
//                                                         (totals 500, 500, 400, 500, 800)
//   principal 0.1, 0.2, charged entry 1                -> entry 2, amortizado
//                                                         0.30000000000000004 (not 0.3)
//   principal 1000, 0, charged entry 1                 -> none, amortizado the binary64 just
//                                                         above 1000, 1 passed
//
// Entries are counted from 1 here and in the trace (Entradas); the function takes the
// principals of the loan's entries in seq order.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace tarvo::app {

struct NextEntry {
  std::optional<std::size_t> entry;  // from 1; nullopt: no entry is left to reach
  double amortizado = 0;             // the running total the next walk stops at
  std::size_t passed = 0;            // entries after the charged one it cannot reach
};

// charged: the entry the walk chose, from 1, at most capitals.size().
NextEntry next_entry(std::span<const double> capitals, std::size_t charged);

}  // namespace tarvo::app

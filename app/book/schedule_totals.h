// The running totals of a loan's schedule, as the installment's walk adds them
// (charge/installment.cpp): the loan's entries in key order (seq), each entry's principal
// (CEP:Capital) added in binary64 to the total of the entries before it, from 0. The walk
// stops at the first entry whose total is greater than or equal to MSP:Amortizado and charges
// its installment, so amortizado is the principal total through the entry to charge this
// period, not the principal repaid before it.
//
// The totals are binary reals, not the decimal sums a person adds on paper; a total a person
// types to the cent may lie a hair on the other side of the walk's:
//
//   principals 100, 100, 100   totals 100, 200, 300: amortizado 200 stops at the 2nd entry,
//                              250 at the 3rd, 301 at none
//   principals 0.1, 0.7, 1     totals 0.1, 0.7999999999999999, 1.7999999999999998: amortizado
//                              0.8, the 2nd total to the cent, stops at the 3rd entry;
//                              0.7999999999999999 (the total in full) at the 2nd
//   principals 100, 0, 100     totals 100, 100, 200: no amortizado stops at the 2nd entry
//                              (100 stops at the 1st, anything above it at the 3rd)
//   principals 100, -50, 30, 100
//                              totals 100, 50, 80, 180: neither the 2nd nor the 3rd is ever
//                              stopped at
//
// An entry can be stopped at only when its total exceeds every earlier entry's (the first:
// when its total is a number); a total of NaN is never reached, and neither is any after it.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tarvo::app {

// The total through each entry, in the order given.
inline std::vector<double> running_totals(std::span<const double> principals) {
  std::vector<double> totals;
  totals.reserve(principals.size());
  double total = 0;
  for (const double p : principals) {
    total += p;
    totals.push_back(total);
  }
  return totals;
}

// The place (from 0) of the entry the walk stops at for this amortizado; none when no total
// reaches it.
inline std::optional<std::size_t> walk_stop(std::span<const double> totals, double amortizado) {
  for (std::size_t i = 0; i < totals.size(); ++i) {
    if (totals[i] >= amortizado) return i;
  }
  return std::nullopt;
}

// For each entry, whether some amortizado stops the walk there: walk_stop(totals, totals[i])
// is i, said in one pass.
inline std::vector<bool> stoppable(std::span<const double> totals) {
  std::vector<bool> out(totals.size(), false);
  std::optional<double> highest;  // the highest total of an entry that can be stopped at
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const double t = totals[i];
    if (highest ? t > *highest : !std::isnan(t)) {
      out[i] = true;
      highest = t;
    }
  }
  return out;
}

}  // namespace tarvo::app

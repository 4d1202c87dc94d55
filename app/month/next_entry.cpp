#include "app/month/next_entry.h"

#include <cmath>
#include <limits>

namespace tarvo::app {

NextEntry next_entry(std::span<const double> capitals, std::size_t charged) {
  // The totals as the walk makes them, and the largest so far (a NaN total is never the
  // largest: the walk's comparison with it is false).
  double total = 0, highest = -std::numeric_limits<double>::infinity();
  std::size_t i = 0;
  for (; i < charged && i < capitals.size(); ++i) {
    total += capitals[i];
    if (total > highest) highest = total;
  }
  NextEntry next;
  for (; i < capitals.size(); ++i) {
    total += capitals[i];
    if (total > highest) {
      next.entry = i + 1;
      next.amortizado = total;
      return next;
    }
    ++next.passed;
  }
  next.amortizado = std::nextafter(highest, std::numeric_limits<double>::infinity());
  return next;
}

}  // namespace tarvo::app

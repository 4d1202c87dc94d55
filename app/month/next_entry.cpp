#include "app/month/next_entry.h"

#include <cmath>
#include <limits>
#include <vector>

#include "app/book/schedule_totals.h"

namespace tarvo::app {

NextEntry next_entry(std::span<const double> capitals, std::size_t charged) {
  // The totals as the walk makes them, and which of them it can stop at; the highest of those
  // so far is the highest total so far (a NaN total is never reached).
  const std::vector<double> totals = running_totals(capitals);
  const std::vector<bool> reachable = stoppable(totals);
  NextEntry next;
  double highest = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < totals.size(); ++i) {
    if (i >= charged) {
      if (reachable[i]) {
        next.entry = i + 1;
        next.amortizado = totals[i];
        return next;
      }
      ++next.passed;
    }
    if (reachable[i]) highest = totals[i];
  }
  next.amortizado = std::nextafter(highest, std::numeric_limits<double>::infinity());
  return next;
}

}  // namespace tarvo::app

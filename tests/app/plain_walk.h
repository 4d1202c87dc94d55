// The installment's walk written plainly for the tests, apart from the code it checks: the
// entry (from 1) at which the binary64 running total of the principals first reaches
// amortizado, 0 for none.
#pragma once

#include <cstddef>
#include <vector>

namespace tarvo::app {

inline std::size_t plain_walk(const std::vector<double>& capitals, double amortizado) {
  double total = 0;
  for (std::size_t i = 0; i < capitals.size(); ++i) {
    total += capitals[i];
    if (total >= amortizado) return i + 1;
  }
  return 0;
}

}  // namespace tarvo::app

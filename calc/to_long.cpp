#include "calc/to_long.h"

#include <cmath>
#include <limits>

namespace tarvo::calc {

std::int32_t cut_to_long(double v) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // The order of checks is important: NaN fails every comparison, so it is caught first,
  // and converting an out-of-range real to an integer is undefined.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::int32_t>(std::trunc(v));
}

std::int32_t saturate_long(std::int64_t v) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

}  // namespace tarvo::calc

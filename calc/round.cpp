#include "calc/round.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tarvo::calc {

double round_whole_decimal(double v) {
  if (!std::isfinite(v)) return v;
  if (v == 0) return 0.0;

  // d.dddddddddddddde[+-]XX: 15 significant digits, correctly rounded.
  char buf[32];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  *res.ptr = '\0';
  char digits[15];
  digits[0] = buf[0];
  for (int i = 0; i < 14; ++i) digits[i + 1] = buf[2 + i];
  const int exp10 = std::atoi(buf + 17);  // after "d." and 14 digits and 'e'

  double magnitude;
  if (exp10 >= 14) {
    // Already whole: the 15-digit decimal itself.
    magnitude = std::strtod(buf, nullptr);
  } else if (exp10 < -1) {
    magnitude = 0.0;  // below 0.1
  } else {
    // The integer part has exp10 + 1 digits (none when exp10 is -1); the first dropped digit
    // decides, and any digit of 5 or more there means at least a half.
    const int whole_digits = exp10 + 1;
    std::int64_t n = 0;
    for (int i = 0; i < whole_digits; ++i) n = n * 10 + (digits[i] - '0');
    if (digits[whole_digits] >= '5') ++n;
    magnitude = static_cast<double>(n);  // at most 10^15: exact
  }
  if (magnitude == 0) return 0.0;
  return v < 0 ? -magnitude : magnitude;
}

}  // namespace tarvo::calc

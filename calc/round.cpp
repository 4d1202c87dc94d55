#include "calc/round.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tarvo::calc {

double round_whole(double v) {
  if (!std::isfinite(v)) return v;
  if (v == 0) return 0.0;

  // Most amounts lie well away from a half. The 15-digit decimal is within 5e-14 * |v| of
  // |v|, so when |v| is further than that from the nearest half, the decimal rounds to the
  // same whole number as |v| itself, and the binary value can be rounded directly (floor
  // and the fraction are exact below 2^52). Near a half, the decimal decides.
  const double a = std::fabs(v);
  if (a < 1e12) {
    const double whole = std::floor(a);
    const double frac = a - whole;
    if (std::fabs(frac - 0.5) > a * 1e-12) {
      const double m = frac > 0.5 ? whole + 1 : whole;
      if (m == 0) return 0.0;
      return v < 0 ? -m : m;
    }
  }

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

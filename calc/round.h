// Rounding an amount to a whole unit.
//
// The real is first written as a decimal of 15 significant digits, and that decimal is
// rounded to the nearest whole number, exact halves away from zero. Working on the decimal
// rather than the binary value means an amount that prints as a half is treated as one:
//
//   round_whole(2.6) == 3      round_whole(2.4) == 2      round_whole(-2.5) == -3
//   round_whole(1.4999999999999998) == 2   (it is 1.50000000000000 to 15 digits)
//
// A value of 1e15 or more in magnitude is already whole at 15 digits and comes back as that
// 15-digit decimal. NaN and the infinities come back unchanged; a zero result is +0.
#pragma once

#include <cmath>

namespace tarvo::calc {

// The 15-digit decimal rounded: every value, the ones near a half included.
double round_whole_decimal(double v);

// Inline: most amounts lie well away from a half. The 15-digit decimal is within 5e-14 * |v|
// of |v|, so when |v| is further than that from the nearest half, the decimal rounds to the
// same whole number as |v| itself, and the binary value can be rounded directly (floor and
// the fraction are exact below 2^52). Near a half, the decimal decides.
inline double round_whole(double v) {
  const double a = std::fabs(v);
  if (a < 1e12 && v != 0) {  // NaN fails the test, and goes to the decimal
    const double whole = std::floor(a);
    const double frac = a - whole;
    if (std::fabs(frac - 0.5) > a * 1e-12) {
      const double m = frac > 0.5 ? whole + 1 : whole;
      if (m == 0) return 0.0;
      return v < 0 ? -m : m;
    }
  }
  return round_whole_decimal(v);
}

}  // namespace tarvo::calc

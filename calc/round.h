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

namespace tarvo::calc {

double round_whole(double v);

}  // namespace tarvo::calc

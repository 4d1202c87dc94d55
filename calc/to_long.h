// Cutting a real to a long: toward zero, saturating at the ends of the 32-bit range; NaN
// gives 0. cut_to_long(15.9) == 15, cut_to_long(-2.5) == -2, cut_to_long(1e12) == 2147483647.
#pragma once

#include <cstdint>

namespace tarvo::calc {

std::int32_t cut_to_long(double v);

// A 64-bit sum of day numbers or day counts brought back to a long, saturating.
std::int32_t saturate_long(std::int64_t v);

}  // namespace tarvo::calc

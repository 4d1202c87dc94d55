// The day count of a payroll period: its last day minus its first day plus 1, capped by the
// payroll type's largest day count TNM:Max_Dias (cut toward zero) when that is smaller.
//
//   1 to 31 January, Max_Dias 31 or more   -> 31
//   1 to 31 January, Max_Dias 30           -> 30
//   1 to 31 January, Max_Dias 15.9         -> 15
//   1 to 31 January, Max_Dias 0            -> 0
//
// A period that ends before it starts gives 0 or a negative count, uncorrected.
#pragma once

#include <cstdint>

#include "host/record_view.h"

namespace tarvo::calc {

std::int32_t period_days(const host::ConstRecordView& cpr, const host::ConstRecordView& tnm);

}  // namespace tarvo::calc

// TNM, the payroll type (read only).
#pragma once

#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host::tnm {

inline constexpr std::size_t kSize = TARVO_TNM_SIZE;

inline constexpr RealField Divisor{36};   // divisor of the additional charge
inline constexpr RealField Factor{44};    // multiplier of the additional charge
inline constexpr RealField Max_Dias{52};  // largest day count charged for one period

static_assert(Divisor.offset == 36 && Factor.offset == 44 && Max_Dias.offset == 52);
// Every field of the record, in offset order; the C header's field list is checked against it.
inline constexpr FieldSpan kFields[] = {span_of(Divisor), span_of(Factor), span_of(Max_Dias)};
static_assert(fields_fit(kSize, kFields));

}  // namespace tarvo::host::tnm

// CPR, the payroll period (read only).
#pragma once

#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host::cpr {

inline constexpr std::size_t kSize = TARVO_CPR_SIZE;

inline constexpr DateField F_Ini{203};  // first day of the period
inline constexpr DateField F_Fin{207};  // last day of the period

static_assert(F_Ini.offset == 203 && F_Fin.offset == 207);
// Every field of the record, in offset order; the C header's field list is checked against it.
inline constexpr FieldSpan kFields[] = {span_of(F_Ini), span_of(F_Fin)};
static_assert(fields_fit(kSize, kFields));

}  // namespace tarvo::host::cpr

// CPR, the payroll period (read only).
// Its fields, with their offsets, widths and meanings, are TARVO_CPR_FIELDS of tarvo_records.h.
#pragma once

#include <cstddef>

#include "host/record_fields.h"

namespace tarvo::host::cpr {

inline constexpr std::size_t kSize = TARVO_CPR_SIZE;

TARVO_CPR_FIELDS(TARVO_HOST_FIELD)

}  // namespace tarvo::host::cpr

// TNM, the payroll type (read only).
// Its fields, with their offsets, widths and meanings, are TARVO_TNM_FIELDS of tarvo_records.h.
#pragma once

#include <cstddef>

#include "host/record_fields.h"

namespace tarvo::host::tnm {

inline constexpr std::size_t kSize = TARVO_TNM_SIZE;

TARVO_TNM_FIELDS(TARVO_HOST_FIELD)

}  // namespace tarvo::host::tnm

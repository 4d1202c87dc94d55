// CMP, the loan's concept configuration (read only).
// Its fields, with their offsets, widths and meanings, are TARVO_CMP_FIELDS of tarvo_records.h.
#pragma once

#include <cstddef>

#include "host/record_fields.h"

namespace tarvo::host::cmp {

inline constexpr std::size_t kSize = TARVO_CMP_SIZE;

TARVO_CMP_FIELDS(TARVO_HOST_FIELD)

}  // namespace tarvo::host::cmp

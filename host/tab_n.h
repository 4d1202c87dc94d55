// One row of GLO:TAB_N, the process-wide concept table. The plug-in writes only the
// concept and the amount; the other bytes of the row keep what the row buffer held.
// Its fields, with their offsets, widths and meanings, are TARVO_TAB_N_FIELDS of tarvo_records.h.
#pragma once

#include <cstddef>

#include "host/record_fields.h"

namespace tarvo::host::tab_n {

inline constexpr std::size_t kSize = TARVO_TAB_N_SIZE;

TARVO_TAB_N_FIELDS(TARVO_HOST_FIELD)

}  // namespace tarvo::host::tab_n

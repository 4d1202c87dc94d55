// MSP, the loan record. The plug-in reads it and may write back MSP:F_Ult_Int and MSP:Per_I.
// Its fields, with their offsets, widths and meanings, are TARVO_MSP_FIELDS of tarvo_records.h.
#pragma once

#include <cstddef>

#include "host/record_fields.h"

namespace tarvo::host::msp {

inline constexpr std::size_t kSize = TARVO_MSP_SIZE;

TARVO_MSP_FIELDS(TARVO_HOST_FIELD)

}  // namespace tarvo::host::msp

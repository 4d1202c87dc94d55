// CEP, one entry of the amortization schedule file. Its key CEP:CEPLLAVE is the loan key
// followed by the entry's sequence within the loan, so one loan's entries are contiguous.
// Its fields, with their offsets, widths and meanings, are TARVO_CEP_FIELDS of tarvo_records.h.
#pragma once

#include <cstddef>

#include "host/record_fields.h"

namespace tarvo::host::cep {

inline constexpr std::size_t kSize = TARVO_CEP_SIZE;

TARVO_CEP_FIELDS(TARVO_HOST_FIELD)

}  // namespace tarvo::host::cep

// One row of GLO:TAB_N, the process-wide concept table. The plug-in writes only the
// concept and the amount; bytes 5 to 12 and those after byte 20 keep what the row buffer held.
#pragma once

#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host::tab_n {

inline constexpr std::size_t kSize = TARVO_TAB_N_SIZE;

inline constexpr TextField Concepto{0, 5};  // concept code, at most 4 characters
inline constexpr RealField Valor{13};       // amount

static_assert(Concepto.offset == 0 && Valor.offset == 13);
// Every field of the record, in offset order; the C header's field list is checked against it.
inline constexpr FieldSpan kFields[] = {span_of(Concepto), span_of(Valor)};
static_assert(fields_fit(kSize, kFields));

}  // namespace tarvo::host::tab_n

// CEP, one entry of the amortization schedule file. Its key CEP:CEPLLAVE is the loan key
// followed by the entry's sequence within the loan, so one loan's entries are contiguous.
#pragma once

#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host::cep {

inline constexpr std::size_t kSize = TARVO_CEP_SIZE;

inline constexpr TextField Prestamo{0, 13};  // loan key of the entry, at most 12 characters
inline constexpr LongField Secuencia{13};    // order within the loan (host's; not read by TARVO)
inline constexpr RealField Capital{17};      // principal part of the entry
inline constexpr RealField Cuota{25};        // installment amount of the entry

static_assert(Prestamo.offset == 0 && Secuencia.offset == 13 && Capital.offset == 17 &&
              Cuota.offset == 25);
// Every field of the record, in offset order; the C header's field list is checked against it.
inline constexpr FieldSpan kFields[] = {span_of(Prestamo), span_of(Secuencia), span_of(Capital),
                                        span_of(Cuota)};
static_assert(fields_fit(kSize, kFields));

}  // namespace tarvo::host::cep

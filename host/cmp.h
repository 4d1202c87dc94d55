// CMP, the loan's concept configuration (read only).
#pragma once

#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host::cmp {

inline constexpr std::size_t kSize = TARVO_CMP_SIZE;

inline constexpr TextField Cpt_Cuota{36, 10};  // installment concept; also the balance concept
inline constexpr TextField Cpt_Int{46, 5};     // interest concept
inline constexpr RealField Desc_Saldo{51};     // taken off the balance before interest
inline constexpr TextField Cpt_Adic{69, 13};   // additional-charge concept
inline constexpr RealField Monto_Min{82};      // the charge applies above this loan amount

static_assert(Cpt_Cuota.offset == 36 && Cpt_Int.offset == 46 && Desc_Saldo.offset == 51 &&
              Cpt_Adic.offset == 69 && Monto_Min.offset == 82);
// Every field of the record, in offset order; the C header's field list is checked against it.
inline constexpr FieldSpan kFields[] = {span_of(Cpt_Cuota), span_of(Cpt_Int), span_of(Desc_Saldo),
                                        span_of(Cpt_Adic), span_of(Monto_Min)};
static_assert(fields_fit(kSize, kFields));

}  // namespace tarvo::host::cmp

// MSP, the loan record. The plug-in reads it and may write back MSP:F_Ult_Int and MSP:Per_I.
#pragma once

#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host::msp {

inline constexpr std::size_t kSize = TARVO_MSP_SIZE;

inline constexpr TextField Empleado{0, 21};   // employee identifier
inline constexpr TextField Prestamo{21, 21};  // loan key
inline constexpr DateField F_Ini_Int{78};     // first interest date
inline constexpr RealField Monto{82};         // loan amount
inline constexpr RealField Amortizado{98};    // principal reached so far
inline constexpr TextField Tp_Int{127, 2};    // interest mode: A, V
inline constexpr RealField Tasa_Int{129};     // yearly interest rate, percent
inline constexpr LongField Per_I{145};        // interest period, days
inline constexpr DateField F_Ult_Int{161};    // last interest date
inline constexpr RealField Tasa_Adic{175};    // additional-charge rate
inline constexpr TextField Base_Int{185, 2};  // year basis: J actual, else 360

static_assert(Empleado.offset == 0 && Prestamo.offset == 21 && F_Ini_Int.offset == 78 &&
              Monto.offset == 82 && Amortizado.offset == 98 && Tp_Int.offset == 127 &&
              Tasa_Int.offset == 129 && Per_I.offset == 145 && F_Ult_Int.offset == 161 &&
              Tasa_Adic.offset == 175 && Base_Int.offset == 185);
// Every field of the record, in offset order; the C header's field list is checked against it.
inline constexpr FieldSpan kFields[] = {span_of(Empleado),  span_of(Prestamo),   span_of(F_Ini_Int),
                                        span_of(Monto),     span_of(Amortizado), span_of(Tp_Int),
                                        span_of(Tasa_Int),  span_of(Per_I),      span_of(F_Ult_Int),
                                        span_of(Tasa_Adic), span_of(Base_Int)};
static_assert(fields_fit(kSize, kFields));

}  // namespace tarvo::host::msp

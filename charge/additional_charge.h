// The additional charge: proportional to the loan amount, to the loan's own rate and to the
// days of the period, scaled by the payroll type.
//
//   Cargo = (MSP:Tasa_Adic / 100 * MSP:Monto * Dias * TNM:Factor) / (TNM:Divisor * 1000)
//
// Rate 2, amount 500, 30 days, factor 1, divisor 1: 300 / 1000 = 0.3, not rounded. It applies
// only to loans whose amount is strictly greater than CMP:Monto_Min and that still have a
// balance; the balance gates the charge but is not its base.
#pragma once

#include "charge/procedure.h"

namespace tarvo::charge {

void additional_charge(Call& c);

}  // namespace tarvo::charge

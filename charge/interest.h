// The interest of the period, and the choice of how to compute it.
//
// The host setting "MSP:TpCalcInt" chooses the method: its value without trailing spaces,
// in upper case, equal to "N" selects the period method below; anything else (D, an empty
// value, " N" with its leading space) selects the elapsed-day method (elapsed_interest.h).
//
// The period method charges the interest for the days of the payroll period:
//   Saldo  = Round(balance - CMP:Desc_Saldo)
//   Factor = MSP:Tasa_Int / 100 / BaseAnio * DiasInt   (BaseAnio: actual year for basis J,
//                                                       else 360; DiasInt: period days)
//   Interes = Round(Saldo * Factor), 0 when not greater than 0
// Rate 12, 30 days, basis 360, balance 500: Factor 0.01, interest 5.
//
// In mode V the installment pays interest on itself: with the installment capped at
// Saldo + Interes, Interes -= Round((Cuota - Interes) * Factor). Balance 500, factor 0.01,
// installment 300: 5 - Round(2.95) = 2. The cap changes only this working value; the
// installment row already appended keeps its amount.
//
// A period of fewer than 0 days (31 January to 1 January counts -29, a corrupt TNM:Max_Dias of
// -1e12 caps it at -2147483648) charges no interest, in either mode: its factor is below 0, and
// a balance below 0 or the reduction of mode V would otherwise make a positive interest of it.
#pragma once

#include "charge/procedure.h"

namespace tarvo::charge {

// Reads the method setting and computes Loc:Interes by the chosen method.
void interest(Call& c);

// The period method alone.
void period_interest(Call& c);

}  // namespace tarvo::charge

// Interest for the days elapsed since the loan's last interest date.
//
// Interest falls due once the loan's interest period has run out: when
//   MSP:F_Ult_Int + MSP:Per_I <= CPR:F_Fin + DiasExc
// where DiasExc grants the days a February lacks (2 for a period ending on the 28th, 1 on
// the 29th). It is then charged from MSP:F_Ult_Int to the end of the period (or to where the
// capped period day count ends, if earlier):
//   basis J:   actual days over the actual year (365 or 366)
//   otherwise: 30/360 days, (Y2-Y1)*360 + (M2-M1)*30 + (D2-D1), over 360; 31 January to
//              28 February counts 27, 1 December to 1 January 30
// In mode V the installment is taken off the interest base first: balance 1000, installment
// 500, factor 0.1 give Round(500 * 0.1) = 50. An interest not greater than 0 is 0, and so is
// any interest over a count of days below 0: a period capped to end before the last interest
// date (TNM:Max_Dias 0 with MSP:F_Ult_Int inside the period, or a corrupt cap of -20000000
// days, which ends the interest in the year -52733) charges nothing, even on a balance that
// the deduction of CMP:Desc_Saldo has left below 0.
//
// Before the due test the loan buffer is completed: an empty MSP:F_Ult_Int takes the date of
// MSP:F_Ini_Int, a MSP:Per_I of 0 takes the period's day count. A loan that has no
// last-interest date even then has never started bearing interest and is not due.
//
// When interest is not due and the host setting "MSPDEBUGINT" is "S", the runtime's halt
// message tells why.
#pragma once

#include <string>

#include "charge/procedure.h"

namespace tarvo::charge {

void elapsed_interest(Call& c);

// The halt message for interest that is not yet due.
std::string not_due_message(const Call& c);

}  // namespace tarvo::charge

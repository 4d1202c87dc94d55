// The installment of the period, from the loan's amortization schedule.
//
// The loan's entries are walked in key order, adding up their principal parts
// (WorkRecord.CapAcum); the entry at which the running total first reaches MSP:Amortizado
// (greater than or equal) gives the installment, capped at the balance found at the start of
// the call. With principals 100, 100, 100: Amortizado 200 picks the second entry, 250 the
// third, 301 none. The installment is left in WorkRecord.Cuota, even when it is 0 or less
// and so not appended, because the interest routines read it.
//
// A failed read of any kind (end of file, a file that did not open) ends the walk quietly,
// as running out of the loan's entries does: no installment.
//
// The entries come one of two ways, with the same installment, running total and count: read
// from the schedule file (sought by the loan key, each entry's key and sequence checked), or,
// when the host has cep_loan, handed over packed where the walk would seek, every one the
// loan's, in order, and walked as they are.
#pragma once

#include "charge/procedure.h"

namespace tarvo::charge {

// The installment, into c.work.Cuota and its row. False when the call is refused: cep_loan's
// answer cannot be read (reported).
bool installment(Call& c);

}  // namespace tarvo::charge

/*
 * Passes the loan through two gates, amount and then balance, before computing the charge from the
 * host's buffers; a gate that fails records its reason in the call and returns without touching
 * Cargo.
 */
#include "charge/additional_charge.h"

#include "calc/period_days.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "host/tnm.h"

namespace tarvo::charge {

void additional_charge(Call& c) {
  const host::RecordView& msp = c.host.msp();
  const host::RecordView& cmp = c.host.cmp();
  const host::RecordView& tnm = c.host.tnm();

  const double monto = msp.get(host::msp::Monto);
  // Written as a negated comparison so that a NaN on either side also stops here.
  if (!(cmp.get(host::cmp::Monto_Min) < monto)) {
    c.loc.MotivoAdic = TARVO_REASON_NOT_ABOVE_MINIMUM;
    return;
  }

  c.work.Dias = period_days(c);

  c.loc.Saldo = balance(c);
  if (!(c.loc.Saldo > 0)) {
    c.loc.MotivoAdic = TARVO_REASON_BALANCE_NOT_POSITIVE;
    return;
  }

  // A divisor of 0 gives an infinite or NaN charge, which append_row refuses to post.
  c.loc.Cargo =
      (msp.get(host::msp::Tasa_Adic) / 100 * monto * c.work.Dias * tnm.get(host::tnm::Factor)) /
      (tnm.get(host::tnm::Divisor) * 1000);
}

}  // namespace tarvo::charge

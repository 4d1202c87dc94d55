#include "charge/installment.h"

#include "host/cep.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "host/text.h"

namespace tarvo::charge {

void installment(Call& c) {
  const host::RecordView msp = c.host.msp();
  const host::RecordView cep = c.host.cep();
  const host::RecordView cmp = c.host.cmp();
  c.work.Cuota = 0;
  c.work.CapAcum = 0;

  const std::string_view loan = msp.get(host::msp::Prestamo);
  c.host.cep_clear();
  // The entry's key holds 12 characters: a longer loan key is cut here and then never equals
  // its cut copy below, so such a loan finds no installment.
  cep.set(host::cep::Prestamo, loan);
  c.host.cep_set();

  const double amortizado = msp.get(host::msp::Amortizado);
  for (;;) {
    c.host.cep_next();
    if (c.host.error_text_not_blank()) return;
    if (!host::equal_padded(cep.get(host::cep::Prestamo), loan)) return;
    c.work.CapAcum += cep.get(host::cep::Capital);
    if (c.work.CapAcum >= amortizado) break;
  }

  const double cuota = cep.get(host::cep::Cuota);
  c.work.Cuota = cuota;
  if (c.loc.Saldo < cuota) c.work.Cuota = c.loc.Saldo;
  if (c.work.Cuota > 0) append_row(c, cmp.get(host::cmp::Cpt_Cuota), c.work.Cuota);
}

}  // namespace tarvo::charge

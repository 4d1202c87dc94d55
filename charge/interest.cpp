#include "charge/interest.h"

#include "calc/day_number.h"
#include "calc/period_days.h"
#include "calc/round.h"
#include "charge/elapsed_interest.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/text.h"

namespace tarvo::charge {

void interest(Call& c) {
  static constexpr host::Services::SettingRequest kMethod{
      host::literal("MSP:TpCalcInt"),
      host::literal("Tipo de Calculo De Interses N-Normal , D-Dias"), host::literal("Afanumerica"),
      host::literal("N")};
  // Asked, unless buffers() gave it with the buffers.
  const tarvo_given& given = c.host.given();
  c.loc.TpCalcInt = given.what & TARVO_GIVEN_TP_CALC_INT
                        ? c.host.read_setting(kMethod.name, given.tp_calc_int, 4, true)
                        : c.host.leervsv(kMethod, 4);
  // Trailing spaces taken off, then upper case, then compared blank-padded: the padded
  // comparison already ignores the trailing spaces.
  if (host::equal_padded_upper(c.loc.TpCalcInt, "N")) {
    period_interest(c);
  } else {
    elapsed_interest(c);
  }
}

void period_interest(Call& c) {
  const host::RecordView& msp = c.host.msp();
  const host::RecordView& cmp = c.host.cmp();
  const host::RecordView& cpr = c.host.cpr();

  c.work.Dias = period_days(c);
  c.work.DiasInt = c.work.Dias;

  // Fetched again rather than reused: the deduction applies to the interest base only.
  c.loc.Saldo = balance(c);
  c.loc.Saldo = calc::round_whole(c.loc.Saldo - cmp.get(host::cmp::Desc_Saldo));

  c.work.BaseAnio =
      host::equal_padded(msp.get(host::msp::Base_Int), "J")
          ? calc::days_of_year(calc::year_of(calc::load_date(cpr.get(host::cpr::F_Fin))))
          : 360;
  c.work.Factor = msp.get(host::msp::Tasa_Int) / 100 / c.work.BaseAnio * c.work.DiasInt;

  c.loc.MetodoInt = 1;
  c.loc.SaldoInt = c.loc.Saldo;
  c.loc.Interes = calc::round_whole(c.loc.Saldo * c.work.Factor);
  c.loc.InteresBruto = c.loc.Interes;
  if (!(c.loc.Interes > 0)) c.loc.Interes = 0;

  if (c.loc.Saldo + c.loc.Interes < c.work.Cuota) c.work.Cuota = c.loc.Saldo + c.loc.Interes;
  if (host::equal_padded(msp.get(host::msp::Tp_Int), "V") && c.work.Cuota > 0) {
    c.loc.RebajaV = calc::round_whole((c.work.Cuota - c.loc.Interes) * c.work.Factor);
    c.loc.Interes -= c.loc.RebajaV;
  }
  // A period of fewer than 0 days (one that ends before it starts, or a corrupt TNM:Max_Dias
  // below 0) charges no interest: its factor is below 0, so a balance below 0, or the
  // reduction of mode V, would otherwise turn it into a positive interest.
  if (c.work.DiasInt < 0) c.loc.Interes = 0;
}

}  // namespace tarvo::charge

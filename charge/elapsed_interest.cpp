#include "charge/elapsed_interest.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "calc/day_number.h"
#include "calc/period_days.h"
#include "calc/round.h"
#include "calc/to_long.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/text.h"

namespace tarvo::charge {

namespace {

using calc::DayNumber;

// DD.MM.YYYY, or empty for no date.
std::string format_date(DayNumber n) {
  if (n <= 0) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", calc::day_of(n), calc::month_of(n),
                calc::year_of(n));
  return buf;
}

std::string format_whole(std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void diagnose_not_due(Call& c) {
  const std::string_view value = c.host.leervsv(
      {host::literal("MSPDEBUGINT"), host::literal("Visualizar Generacion de Intereses"),
       host::literal("Numerica"), host::literal("0")},
      4);
  char padded[4] = {' ', ' ', ' ', ' '};
  if (!value.empty()) std::memcpy(padded, value.data(), value.size());
  c.loc.DebugInt = std::string_view(padded, sizeof padded);
  if (host::equal_padded_upper(c.loc.DebugInt, "S")) {
    c.host.halt(not_due_message(c));
  }
}

}  // namespace

std::string not_due_message(const Call& c) {
  const host::RecordView& msp = c.host.msp();
  const host::RecordView& cpr = c.host.cpr();
  std::string m = "Prestamo ";
  m += host::trim_right(msp.get(host::msp::Prestamo));
  m += " empleado ";
  m += host::trim_right(msp.get(host::msp::Empleado));
  m += " Intereses No Generados ";
  m += " MSP:F_Ult_Int ";
  m += format_date(calc::load_date(msp.get(host::msp::F_Ult_Int)));
  m += " + MSP:Per_I ";
  m += format_whole(msp.get(host::msp::Per_I));
  m += " Mayor que CPR:F_Fin ";
  m += format_date(calc::load_date(cpr.get(host::cpr::F_Fin)));
  m += " +  DiasExc# ";
  m += format_whole(c.work.DiasExc);
  return m;
}

void elapsed_interest(Call& c) {
  const host::RecordView& msp = c.host.msp();
  const host::RecordView& cmp = c.host.cmp();
  const host::RecordView& cpr = c.host.cpr();

  c.work.Dias = period_days(c);
  c.loc.MetodoInt = 2;

  // Write-backs into the host's loan buffer; they happen whether or not interest is due.
  if (calc::load_date(msp.get(host::msp::F_Ult_Int)) <= 0) {
    msp.set(host::msp::F_Ult_Int, calc::store_date(calc::load_date(msp.get(host::msp::F_Ini_Int))));
  }
  if (msp.get(host::msp::Per_I) == 0) msp.set(host::msp::Per_I, c.work.Dias);

  c.work.SaldoBruto = balance(c);
  c.loc.Saldo = calc::round_whole(c.work.SaldoBruto - cmp.get(host::cmp::Desc_Saldo));

  const DayNumber fin = calc::load_date(cpr.get(host::cpr::F_Fin));
  c.work.DiasExc = 0;
  if (calc::month_of(fin) == 2 && calc::day_of(fin) >= 28) c.work.DiasExc = 30 - calc::day_of(fin);

  // Sums of day numbers in 64 bits: MSP:Per_I is any long the host holds.
  const DayNumber ult = calc::load_date(msp.get(host::msp::F_Ult_Int));
  if (ult <= 0 ||
      std::int64_t{ult} + msp.get(host::msp::Per_I) > std::int64_t{fin} + c.work.DiasExc) {
    c.loc.MotivoInt = ult <= 0 ? TARVO_REASON_NO_LAST_DATE : TARVO_REASON_NOT_DUE;
    diagnose_not_due(c);
    return;
  }
  c.loc.IntDue = 1;  // for the host's trace only: nothing in the call reads it

  // Interest stops where the capped period day count ends, if that is before the last day.
  const std::int64_t capped_end =
      std::int64_t{calc::load_date(cpr.get(host::cpr::F_Ini))} + c.work.Dias - 1;
  c.work.FinInt = static_cast<double>(capped_end < fin ? capped_end : std::int64_t{fin});
  c.work.DiasInt = c.work.FinInt - ult;

  if (host::equal_padded(msp.get(host::msp::Base_Int), "J")) {
    c.work.BaseAnio = calc::days_of_year(calc::year_of(fin));
  } else {
    c.work.BaseAnio = 360;
    // 30/360 on the calendar parts as they are: no end-of-month adjustment.
    const DayNumber e = calc::cut_to_long(c.work.FinInt);
    const std::int64_t days360 = std::int64_t{calc::year_of(e) - calc::year_of(ult)} * 360 +
                                 (calc::month_of(e) - calc::month_of(ult)) * 30 +
                                 (calc::day_of(e) - calc::day_of(ult));
    c.work.DiasInt = static_cast<double>(days360);
  }
  c.work.Factor = msp.get(host::msp::Tasa_Int) / 100 / c.work.BaseAnio * c.work.DiasInt;

  // Mode V: the installment found in the schedule comes off the base, whatever its sign.
  if (host::equal_padded(msp.get(host::msp::Tp_Int), "V")) c.loc.Saldo -= c.work.Cuota;

  c.loc.SaldoInt = c.loc.Saldo;
  c.loc.Interes = calc::round_whole(c.loc.Saldo * c.work.Factor);
  c.loc.InteresBruto = c.loc.Interes;
  // Days of interest below 0 say that interest would end before it last started, where the
  // period's day count is capped below the days since then (a corrupt TNM:Max_Dias far below 0
  // reaches millions of years back): they charge nothing, even where a balance below 0 after
  // the deduction would turn the product positive.
  if (!(c.loc.Interes > 0) || c.work.DiasInt < 0) c.loc.Interes = 0;
}

}  // namespace tarvo::charge

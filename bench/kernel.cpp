#include "bench/kernel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tarvo::bench {

namespace {

// Day numbers count from 1 January of the year 1; the civil algorithm below counts from
// 1 March of the year 0, 306 days earlier than day 1.
constexpr std::int64_t kMarchOfYear0 = -306;

// Whole number, halves away from zero, of the value written with 15 significant digits.
// Far from a half the digits cannot move the result, so the value is rounded as it is; near
// a half (or for values with more whole digits than 15) the 15 digits are written out and
// read back, and the decimal decides.
double round15(double v) {
  if (!std::isfinite(v)) return v;
  const double a = std::fabs(v);
  double r;
  if (a < 1e14 && std::fabs(a - std::floor(a) - 0.5) > a * 1e-13 + 1e-300) {
    r = std::round(a);
  } else {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", a);
    r = std::round(std::strtod(buf, nullptr));
  }
  if (r == 0) return 0.0;
  return v < 0 ? -r : r;
}

std::int32_t to_long(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::int32_t saturate(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::int32_t period_days(const KernelPeriod& p) {
  const std::int64_t count = std::int64_t{p.last} - p.first + 1;
  if (p.max_dias < static_cast<double>(count)) return to_long(p.max_dias);
  return saturate(count);
}

}  // namespace

KernelDate kernel_civil(std::int32_t day_number) {
  const std::int64_t z = std::int64_t{day_number} - 1 - kMarchOfYear0;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

std::int32_t kernel_day_number(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int32_t>(era * 146097 + doe + kMarchOfYear0 + 1);
}

KernelAmounts kernel_charge(const KernelLoan& loan, const KernelPeriod& period, double balance,
                            bool period_method, const KernelEntry* entries, std::size_t n) {
  KernelAmounts out;
  if (!(balance > 0)) return out;

  // The installment: the entry at which the principal reaches what is amortized.
  double cuota = 0;
  double reached = 0;
  for (std::size_t i = 0; i < n; ++i) {
    reached += entries[i].capital;
    if (reached >= loan.amortizado) {
      cuota = balance < entries[i].cuota ? balance : entries[i].cuota;
      break;
    }
  }
  if (cuota > 0 && std::isfinite(cuota)) out.cuota = cuota;

  if (loan.interest_concept && (loan.tp_int == 'A' || loan.tp_int == 'V')) {
    const std::int32_t days = period_days(period);
    double saldo = round15(balance - loan.desc_saldo);
    double interes = 0;
    if (period_method) {
      const double base = loan.base_j ? (leap(kernel_civil(period.last).year) ? 366 : 365) : 360;
      const double factor = loan.tasa_int / 100 / base * days;
      interes = round15(saldo * factor);
      if (!(interes > 0)) interes = 0;
      if (saldo + interes < cuota) cuota = saldo + interes;
      if (loan.tp_int == 'V' && cuota > 0) interes -= round15((cuota - interes) * factor);
      if (days < 0) interes = 0;  // a period of fewer than 0 days charges no interest
    } else {
      const std::int32_t last_interest = loan.f_ult_int > 0 ? loan.f_ult_int : loan.f_ini_int;
      const std::int64_t interval = loan.per_i == 0 ? days : loan.per_i;
      const KernelDate end = kernel_civil(period.last);
      const int february_days = end.month == 2 && end.day >= 28 ? 30 - end.day : 0;
      if (last_interest > 0 &&
          last_interest + interval <= std::int64_t{period.last} + february_days) {
        const std::int64_t capped = std::int64_t{period.first} + days - 1;
        const std::int64_t stop = capped < period.last ? capped : period.last;
        double base, interest_days;
        if (loan.base_j) {
          base = leap(end.year) ? 366 : 365;
          interest_days = static_cast<double>(stop - last_interest);
        } else {
          base = 360;
          const KernelDate a = kernel_civil(last_interest);
          const KernelDate b = kernel_civil(static_cast<std::int32_t>(stop));
          interest_days = static_cast<double>(std::int64_t{b.year - a.year} * 360 +
                                              (b.month - a.month) * 30 + (b.day - a.day));
        }
        const double factor = loan.tasa_int / 100 / base * interest_days;
        if (loan.tp_int == 'V') saldo -= cuota;
        interes = round15(saldo * factor);
        // Days of interest below 0 charge nothing, whatever the sign of the balance.
        if (!(interes > 0) || interest_days < 0) interes = 0;
      }
    }
    if (interes > 0 && std::isfinite(interes)) out.interes = interes;
  }

  if (loan.charge_concept && loan.tasa_adic > 0 && loan.monto_min < loan.monto) {
    const std::int32_t days = period_days(period);
    const double cargo =
        (loan.tasa_adic / 100 * loan.monto * days * period.factor) / (period.divisor * 1000);
    if (cargo > 0 && std::isfinite(cargo)) out.cargo = cargo;
  }
  return out;
}

}  // namespace tarvo::bench

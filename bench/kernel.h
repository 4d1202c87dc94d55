// The least work a charge needs: the baseline the benchmarks hold TARVO against.
//
// The same amounts as the plug-in, from the same inputs, but with nothing of a host around
// them: the loan, its configuration and the period as plain values (dates as day numbers,
// day 1 being 1 January of the year 1), the loan's own schedule entries as a packed array,
// the balance and the chosen interest method given. No record buffers, no key positioning,
// no services, no rows: the three amounts come back, each 0 when it would not be posted.
//
// Written apart from the plug-in's code (it includes none of it), so that a fault shared by
// both could only be a fault of reading the same rules the same wrong way; bench/kernel_check
// holds the two equal on many random loans.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo::bench {

struct KernelEntry {
  double capital;
  double cuota;
};

struct KernelLoan {
  double monto = 0, amortizado = 0, tasa_int = 0, tasa_adic = 0;
  std::int32_t per_i = 0;
  std::int32_t f_ini_int = 0, f_ult_int = 0;            // day numbers; 0 for no date
  char tp_int = 0;                                      // 'A', 'V', or anything else for neither
  bool base_j = false;                                  // actual year; otherwise 30/360
  bool interest_concept = true, charge_concept = true;  // the concepts are not blank
  double desc_saldo = 0, monto_min = 0;
};

struct KernelPeriod {
  std::int32_t first = 0, last = 0;  // day numbers
  double divisor = 1, factor = 1, max_dias = 31;
};

struct KernelAmounts {
  double cuota = 0, interes = 0, cargo = 0;
};

KernelAmounts kernel_charge(const KernelLoan& loan, const KernelPeriod& period, double balance,
                            bool period_method, const KernelEntry* entries, std::size_t n);

// The calendar the kernel computes with, for the harness that builds its inputs.
struct KernelDate {
  int year, month, day;
};
KernelDate kernel_civil(std::int32_t day_number);
std::int32_t kernel_day_number(int year, int month, int day);

}  // namespace tarvo::bench

/*
 * Draws loans from a seeded generator, computes each with the kernel from plain values and then
 * with the plug-in from filled host buffers, and stops at the first loan whose amounts differ. One
 * Case feeds both sides. The thread's host and the concept table are shared state: load must fill
 * the host before the plug-in runs, and the posted rows are taken from the table after it.
 */
#include "bench/kernel_check.h"

#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "bench/kernel.h"
#include "charge/procedure.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

namespace tarvo::bench {

namespace {

using host::StoredDate;
using host::standin::ConceptTable;
using host::standin::SettingQuery;
using host::standin::ThreadHost;
namespace msp = host::msp;
namespace cmp = host::cmp;
namespace cpr = host::cpr;
namespace tnm = host::tnm;

struct Case {
  KernelLoan loan;
  KernelPeriod period;
  double balance = 0;
  bool period_method = true;
  std::vector<KernelEntry> entries;
};

// Values of every kind the rules tell apart: periods of whole months (February's ends
// included) and of any length, interest dates before, at and after the period, modes A, V
// and neither, both year bases, caps on the period days, amounts in cents.
Case random_case(std::mt19937_64& rng) {
  // Listing a value twice doubles its share: pick(0, 0, 50, 1, -1) gives 0 about two times in
  // five.
  auto pick = [&](auto... v) {
    const double values[] = {static_cast<double>(v)...};
    return values[rng() % sizeof...(v)];
  };
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution(lo, hi)(rng); };
  auto cents = [&](double lo, double hi) { return std::round(uniform(lo, hi) * 100) / 100; };
  auto whole = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(rng); };

  Case c;
  const int year = whole(2020, 2030), month = whole(1, 12);
  c.period.first = kernel_day_number(year, month, 1);
  switch (whole(0, 2)) {
    case 0:  // the whole month
      // The day before the first of the next month: for December 2024, month % 12 + 1 is 1 and the
      // year 2025, so 1 January 2025 less 1 gives 31 December.
      c.period.last = kernel_day_number(month == 12 ? year + 1 : year, month % 12 + 1, 1) - 1;
      break;
    case 1:  // the first half
      c.period.last = c.period.first + 14;
      break;
    default:
      c.period.first += whole(0, 20);
      // A length of 1 to 41 days from a start on the 1st to the 21st, so the period may run into
      // the next month.
      c.period.last = c.period.first + whole(0, 40);
      break;
  }
  c.period.max_dias = pick(31, 30, 15.9, 0, 60, 28.5);
  c.period.divisor = pick(1, 2, 0.5, 12);
  c.period.factor = pick(1, 0.5, 2);

  KernelLoan& l = c.loan;
  l.monto = cents(0, 200'000);
  l.tasa_int = whole(0, 3) ? cents(0, 36) : 0;
  l.tasa_adic = whole(0, 2) ? cents(0, 5) : pick(0, -1);
  l.tp_int = "AVX"[whole(0, 2)];
  l.base_j = whole(0, 1) != 0;
  l.interest_concept = whole(0, 7) != 0;
  l.charge_concept = whole(0, 7) != 0;
  l.desc_saldo = whole(0, 2) ? 0 : cents(-500, 5'000);
  l.monto_min = whole(0, 2) ? 0 : cents(0, 100'000);
  l.per_i = static_cast<std::int32_t>(pick(0, 30, 15, 90, 365, -5, 31));
  l.f_ult_int = whole(0, 4) ? c.period.first - whole(-20, 400) : 0;
  l.f_ini_int = whole(0, 1) ? c.period.first - whole(-20, 800) : 0;

  const int n = whole(0, 40);
  for (int i = 0; i < n; ++i) {
    c.entries.push_back({whole(0, 3) ? 100.0 : cents(-50, 500), cents(-10, 5'000)});
  }
  // About three entries in four have a capital of 100, so a multiple of 100 often falls exactly on
  // a running sum of the capitals, and the offsets 50, 1 and -1 just beside one. With n = 3 the
  // multiple goes from 0 to 400, one step past three such entries.
  l.amortizado = whole(0, 4) ? 100.0 * whole(0, n + 1) + pick(0, 0, 50, 1, -1) : cents(-100, 5'000);
  c.balance = whole(0, 9) ? cents(0, 100'000) : pick(0, -10, 0.4, 250);
  c.period_method = whole(0, 1) != 0;
  return c;
}

StoredDate stored(std::int32_t day_number) {
  if (day_number <= 0) return {};
  const KernelDate d = kernel_civil(day_number);
  return {static_cast<std::uint8_t>(d.day), static_cast<std::uint8_t>(d.month),
          static_cast<std::uint16_t>(d.year)};
}

// The case in the calling thread's stand-in buffers, as a host would hand it to TARVO.
void load(const Case& c, ThreadHost& h) {
  // The elapsed-day method writes F_Ult_Int and Per_I back into the loan buffer, and the entries
  // below are added one by one, so each loan starts from a reset host.
  h.reset();
  const auto m = h.msp(), k = h.cmp();
  m.set(msp::Empleado, "E-1");
  m.set(msp::Prestamo, "PR-1");
  m.set(msp::F_Ini_Int, stored(c.loan.f_ini_int));
  m.set(msp::Monto, c.loan.monto);
  m.set(msp::Amortizado, c.loan.amortizado);
  const char mode[2] = {c.loan.tp_int, '\0'};
  m.set(msp::Tp_Int, mode);
  m.set(msp::Tasa_Int, c.loan.tasa_int);
  m.set(msp::Per_I, c.loan.per_i);
  m.set(msp::F_Ult_Int, stored(c.loan.f_ult_int));
  m.set(msp::Tasa_Adic, c.loan.tasa_adic);
  m.set(msp::Base_Int, c.loan.base_j ? "J" : "C");
  k.set(cmp::Cpt_Cuota, "CUO");
  k.set(cmp::Cpt_Int, c.loan.interest_concept ? "INT" : "");
  k.set(cmp::Desc_Saldo, c.loan.desc_saldo);
  k.set(cmp::Cpt_Adic, c.loan.charge_concept ? "ADI" : " ");
  k.set(cmp::Monto_Min, c.loan.monto_min);
  h.cpr().set(cpr::F_Ini, stored(c.period.first));
  h.cpr().set(cpr::F_Fin, stored(c.period.last));
  h.tnm().set(tnm::Divisor, c.period.divisor);
  h.tnm().set(tnm::Factor, c.period.factor);
  h.tnm().set(tnm::Max_Dias, c.period.max_dias);
  for (const KernelEntry& e : c.entries) h.schedule().add("PR-1", e.capital, e.cuota);
  const double balance = c.balance;
  // The balance is captured by value, because the function stays in the host after load returns
  // and must not refer to the case.
  h.balance = [balance](std::string_view, std::string_view) { return balance; };
  const char* method = c.period_method ? "N" : "D";
  h.setting = [method](const SettingQuery& q) -> std::optional<std::string> {
    if (q.name == std::string_view("MSP:TpCalcInt")) return method;
    return std::nullopt;
  };
}

std::string describe(std::size_t i, const Case& c, const KernelAmounts& k, const KernelAmounts& p) {
  char buf[512];
  // 17 significant digits tell any two different doubles apart, so amounts that differ only in the
  // last bit also print differently.
  std::snprintf(buf, sizeof buf,
                "loan %zu (%s method, mode %c, basis %s, %zu entries, balance %.17g): kernel "
                "%.17g %.17g %.17g, plug-in %.17g %.17g %.17g",
                i, c.period_method ? "period" : "elapsed-day", c.loan.tp_int,
                c.loan.base_j ? "J" : "360", c.entries.size(), c.balance, k.cuota, k.interes,
                k.cargo, p.cuota, p.interes, p.cargo);
  return buf;
}

}  // namespace

bool kernel_matches_plugin(std::size_t loans, std::uint64_t seed, std::string* why) {
  std::mt19937_64 rng(seed);
  ThreadHost& h = ThreadHost::current();
  ConceptTable& table = ConceptTable::instance();
  table.clear();
  bool ok = true;
  for (std::size_t i = 0; i < loans && ok; ++i) {
    const Case c = random_case(rng);
    const KernelAmounts k = kernel_charge(c.loan, c.period, c.balance, c.period_method,
                                          c.entries.data(), c.entries.size());
    load(c, h);
    charge::tarvo();
    // Starts at zero, so an amount the plug-in posts no row for compares equal to the kernel's 0.
    KernelAmounts p;
    bool unknown = false;
    for (const auto& r : table.take()) {
      const std::string code = r.concept_code();
      double* slot = code == "CUO"   ? &p.cuota
                     : code == "INT" ? &p.interes
                     : code == "ADI" ? &p.cargo
                                     : nullptr;
      if (slot) {
        *slot = r.amount();
      } else {
        // A row under any other code counts as a difference even when the three amounts agree.
        unknown = true;
      }
    }
    // There is no tolerance: both sides must reach the same double, and a NaN on either side
    // counts as a difference.
    ok = !unknown && k.cuota == p.cuota && k.interes == p.interes && k.cargo == p.cargo;
    if (!ok && why) *why = describe(i, c, k, p);
  }
  h.reset();
  table.clear();
  return ok;
}

}  // namespace tarvo::bench

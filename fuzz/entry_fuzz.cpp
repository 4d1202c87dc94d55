// Fuzzes the charge procedure through the host stand-in: any bytes in every record buffer and
// in the concept table's row buffer, any schedule entries, balances and settings, and
// scripted schedule-file faults.
//
// The plug-in runs inside the payroll application, so whatever the buffers hold it must not
// crash, must stay clean under the sanitizers, and may write only what it owns:
//   MSP: F_Ult_Int (only when it held no date) and Per_I (only when it was 0);
//   CEP: the whole buffer;
//   the row buffer: TAB_N:Concepto and TAB_N:Valor.
// Every appended row carries a finite amount greater than 0 and a concept of at most 4
// characters, cut from CMP's concept of that row, in the order installment, interest,
// additional charge; the row's other bytes are what the row buffer held before the call.
// Each input also chooses whether the host offers the short way (the loan's entries packed,
// the rows handed back at once): the schedule file is then never opened, and the row buffer
// is left as it was.
//
// Inputs are read with FuzzedDataProvider: the raw buffers first, then, from the end, the
// controls. One control byte can overlay plausible values (valid dates, the letters A, V, J)
// so that the deeper paths are reached often, not only when the raw bytes happen to hold them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "calc/day_number.h"
#include "charge/procedure.h"
#include "host/tab_n.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

namespace {

using tarvo::host::RecordView;
using tarvo::host::StoredDate;
using tarvo::host::standin::ConceptTable;
using tarvo::host::standin::SettingQuery;
using tarvo::host::standin::ThreadHost;
namespace msp = tarvo::host::msp;
namespace cmp = tarvo::host::cmp;
namespace cpr = tarvo::host::cpr;
namespace tnm = tarvo::host::tnm;
namespace tab_n = tarvo::host::tab_n;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "entry_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

void fill(FuzzedDataProvider& in, std::span<std::uint8_t> buf) {
  const std::vector<std::uint8_t> b = in.ConsumeBytes<std::uint8_t>(buf.size());
  std::fill(buf.begin(), buf.end(), std::uint8_t{0});
  std::copy(b.begin(), b.end(), buf.begin());
}

// Either any bit pattern (NaN, infinities, subnormals) or a plain amount in quarter units.
double amount(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
  return static_cast<double>(in.ConsumeIntegralInRange<std::int32_t>(-4000, 4'000'000)) / 4;
}

// Absent, one of the values that select a path, or any short text.
std::optional<std::string> setting(FuzzedDataProvider& in,
                                   std::initializer_list<const char*> telling) {
  const auto pick = in.ConsumeIntegralInRange<std::size_t>(0, telling.size() + 1);
  if (pick == 0) return std::nullopt;
  if (pick <= telling.size()) return std::string(telling.begin()[pick - 1]);
  return in.ConsumeRandomLengthString(8);
}

StoredDate date_near(FuzzedDataProvider& in, tarvo::calc::DayNumber base) {
  if (in.ConsumeIntegralInRange(0, 7) == 0) return {};  // no date
  return tarvo::calc::store_date(base + in.ConsumeIntegralInRange(-800, 800));
}

// Plausible values over the raw bytes, each field chosen on its own.
void shape(FuzzedDataProvider& in, ThreadHost& h) {
  static constexpr const char* kModes[] = {"A", "V", "a", "", " A", "V "};
  static constexpr const char* kBases[] = {"J", "", "j", "X"};
  static constexpr const char* kConcepts[] = {"C100", "I", "", "    ", "CUOTA1234", "ab\x01"};
  const RecordView m = h.msp(), c = h.cmp(), p = h.cpr(), t = h.tnm();
  const tarvo::calc::DayNumber base =
      tarvo::calc::make_date(in.ConsumeIntegralInRange(1, 12), in.ConsumeIntegralInRange(1, 28),
                             in.ConsumeIntegralInRange(1990, 2040));
  p.set(cpr::F_Ini, tarvo::calc::store_date(base));
  p.set(cpr::F_Fin, tarvo::calc::store_date(base + in.ConsumeIntegralInRange(-3, 40)));
  m.set(msp::F_Ini_Int, date_near(in, base));
  m.set(msp::F_Ult_Int, date_near(in, base));
  m.set(msp::Per_I, in.ConsumeIntegralInRange<std::int32_t>(-5, 400));
  m.set(msp::Tp_Int, kModes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kModes) - 1)]);
  m.set(msp::Base_Int, kBases[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kBases) - 1)]);
  m.set(msp::Tasa_Int, amount(in));
  m.set(msp::Tasa_Adic, amount(in));
  m.set(msp::Monto, amount(in));
  m.set(msp::Amortizado, amount(in));
  for (auto f : {cmp::Cpt_Cuota, cmp::Cpt_Int, cmp::Cpt_Adic}) {
    c.set(f, kConcepts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kConcepts) - 1)]);
  }
  c.set(cmp::Desc_Saldo, amount(in));
  c.set(cmp::Monto_Min, amount(in));
  t.set(tnm::Divisor, amount(in));
  t.set(tnm::Factor, amount(in));
  t.set(tnm::Max_Dias, amount(in));
}

template <std::size_t N>
std::array<std::uint8_t, N> copy_of(std::span<const std::uint8_t> s) {
  std::array<std::uint8_t, N> a{};
  std::copy_n(s.begin(), N, a.begin());
  return a;
}

// True when a and b agree on every byte outside the half-open ranges given.
template <std::size_t N>
bool same_outside(const std::array<std::uint8_t, N>& a, std::span<const std::uint8_t> b,
                  std::initializer_list<std::pair<std::size_t, std::size_t>> owned) {
  for (std::size_t i = 0; i < N; ++i) {
    const bool mine = std::any_of(owned.begin(), owned.end(),
                                  [i](auto r) { return i >= r.first && i < r.second; });
    if (!mine && a[i] != b[i]) return false;
  }
  return true;
}

template <typename F>
std::pair<std::size_t, std::size_t> range_of(F f) {
  return {f.offset, f.offset + f.size};
}

// TAB_N:Concepto as the procedure writes it for a concept taken from a CMP field.
std::array<std::uint8_t, tab_n::Concepto.size> concept_bytes(std::string_view code) {
  std::array<std::uint8_t, tab_n::Concepto.size> b{};
  std::copy_n(code.begin(), std::min(code.size(), b.size() - 1), b.begin());
  return b;
}

// Schedule entries: the loan's own key, its 12-character cut, or any text; and whether the
// file fails to open or to read from some entry on.
void schedule_entries(FuzzedDataProvider& in, ThreadHost& h) {
  const std::string loan(h.msp().get(msp::Prestamo));
  const int entries = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < entries; ++i) {
    std::string key;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        key = loan;
        break;
      case 1:
        key = loan.substr(0, 12);
        break;
      case 2:
        key = loan + " ";
        break;
      default:
        key = in.ConsumeRandomLengthString(16);
        break;
    }
    const double capital = amount(in);
    h.schedule().add(key, capital, amount(in));
  }
  h.schedule().fail_open = in.ConsumeIntegralInRange(0, 15) == 0;
  h.schedule().fail_read_from = in.ConsumeIntegralInRange(-1, 6);
}

// The rows: in the order installment, interest, additional charge, each at most once.
// through_buffer: the rows were appended through the row buffer, which then holds the last.
void check_rows(ConceptTable& table, const std::array<std::uint8_t, cmp::kSize>& cmp0,
                const std::array<std::uint8_t, tab_n::kSize>& row0, bool through_buffer) {
  const tarvo::host::ConstRecordView conf(cmp0);
  const std::array<std::string_view, 3> order = {conf.get(cmp::Cpt_Cuota), conf.get(cmp::Cpt_Int),
                                                 conf.get(cmp::Cpt_Adic)};
  const std::vector<tarvo::host::standin::ConceptRow> rows = table.take();
  check(rows.size() <= 3, "more than three rows");
  std::size_t at = 0;
  for (const auto& r : rows) {
    const double v = r.amount();
    check(std::isfinite(v) && v > 0, "a row with an amount that is not finite and > 0");
    check(std::memchr(r.bytes.data(), 0, tab_n::Concepto.size) != nullptr,
          "a row whose concept has more than 4 characters");
    const auto code = std::span(r.bytes).first(tab_n::Concepto.size);
    while (at < order.size() && !std::ranges::equal(code, concept_bytes(order[at]))) ++at;
    check(at < order.size(), "a row out of order or with a concept not cut from CMP");
    ++at;
    check(same_outside(row0, r.bytes, {range_of(tab_n::Concepto), range_of(tab_n::Valor)}),
          "a row whose other bytes differ from the row buffer's");
  }
  if (through_buffer && !rows.empty()) {
    check(std::ranges::equal(rows.back().bytes, table.row_buffer()),
          "the row buffer does not hold the last row appended");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  ThreadHost& h = ThreadHost::current();
  h.reset();
  ConceptTable& table = ConceptTable::instance();
  table.clear();

  fill(in, h.msp().mutable_bytes());
  fill(in, h.cmp().mutable_bytes());
  fill(in, h.cpr().mutable_bytes());
  fill(in, h.tnm().mutable_bytes());
  fill(in, h.cep().mutable_bytes());
  fill(in, table.row_buffer());
  if (in.ConsumeBool()) shape(in, h);

  schedule_entries(in, h);

  // Balances answer in turn; settings are absent or any short text.
  std::vector<double> balances(in.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (double& b : balances) b = amount(in);
  const std::optional<std::string> tp_calc = setting(in, {"N", "n ", " N", "D", "NN"});
  const std::optional<std::string> debug = setting(in, {"S", "s", "S   ", "0", "SS"});
  std::size_t next_balance = 0;
  h.balance = [&](std::string_view, std::string_view) {
    return balances.empty() ? 0.0 : balances[next_balance++ % balances.size()];
  };
  h.setting = [&](const SettingQuery& q) -> std::optional<std::string> {
    if (q.name == "MSP:TpCalcInt") return tp_calc;
    if (q.name == "MSPDEBUGINT") return debug;
    return std::nullopt;
  };
  h.halt = [](std::string_view message) { check(!message.empty(), "an empty halt message"); };
  if (in.ConsumeBool()) h.trace = [](const tarvo_trace&) {};
  // The host's short way (the loan's entries packed, the rows handed back at once) or the
  // schedule file's reads and the row buffer, each on its own.
  h.offer_cep_loan = in.ConsumeBool();
  h.offer_tab_n_rows = in.ConsumeBool();

  const auto msp0 = copy_of<msp::kSize>(h.msp().bytes());
  const auto cmp0 = copy_of<cmp::kSize>(h.cmp().bytes());
  const auto cpr0 = copy_of<cpr::kSize>(h.cpr().bytes());
  const auto tnm0 = copy_of<tnm::kSize>(h.tnm().bytes());
  const auto row0 = copy_of<tab_n::kSize>(table.row_buffer());

  tarvo::charge::tarvo();

  check(same_outside(msp0, h.msp().bytes(), {range_of(msp::F_Ult_Int), range_of(msp::Per_I)}),
        "a byte of MSP outside F_Ult_Int and Per_I changed");
  check(same_outside(cmp0, h.cmp().bytes(), {}), "CMP changed");
  check(same_outside(cpr0, h.cpr().bytes(), {}), "CPR changed");
  check(same_outside(tnm0, h.tnm().bytes(), {}), "TNM changed");
  if (h.offer_tab_n_rows) {
    check(same_outside(row0, table.row_buffer(), {}), "the row buffer changed on the short way");
  } else {
    check(
        same_outside(row0, table.row_buffer(), {range_of(tab_n::Concepto), range_of(tab_n::Valor)}),
        "a byte of the row buffer outside Concepto and Valor changed");
  }

  const tarvo::host::ConstRecordView before(msp0);
  if (h.msp().get(msp::Per_I) != before.get(msp::Per_I)) {
    check(before.get(msp::Per_I) == 0, "MSP:Per_I overwritten although it was set");
  }
  if (!(h.msp().get(msp::F_Ult_Int) == before.get(msp::F_Ult_Int))) {
    check(tarvo::calc::load_date(before.get(msp::F_Ult_Int)) <= 0,
          "MSP:F_Ult_Int overwritten although it held a date");
  }
  const int file_uses = h.offer_cep_loan ? 0 : 1;
  check(h.schedule().opens() == file_uses && h.schedule().closes() == file_uses,
        "the schedule file was not opened and closed exactly once, or opened on the short way");

  check_rows(table, cmp0, row0, !h.offer_tab_n_rows);
  return 0;
}

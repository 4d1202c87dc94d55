// TARVO against the in-process host, one loan per call, and the minimal kernel on the same
// loans.
//
// The schedule file holds 10,000 loans of K entries each (principal 100 per entry), and each
// call takes the next loan in a scattered order, so the positioning works on a large file
// instead of a cached neighbour. charge/... loads each loan as a host does that knows, with
// the loan, where its entries start (ScheduleFile::loan_starts_at, checked on every seek);
// charge_by_key/... knows only the key, and the seek finds it through the file's index.
// MSP:Amortizado is K * 100: the walk reads every entry of the loan and stops at the last, so (time
// at 360 entries - time at 12) / 348 is the cost of one entry read. Every call appends an
// installment, an interest and an additional charge row.
//
// charge/... and charge_by_key/... take the short way of the host table (the loan's entries
// handed over packed by cep_loan, the rows taken back by tab_n_rows into the thread's own rows,
// with no lock, as tarvo's run takes them on each of its threads); charge_reads/... is the
// same host with those two fields NULL: the schedule file sought and read, the rows appended
// through the row buffer under the lock, as a table without them (of version 5, say) goes.
//
// kernel/... computes the same three amounts with bench/kernel.h from the same values, the
// 10,000 loans' entries packed one after the other, taking the loans in the same order.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/kernel.h"
#include "charge/procedure.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

namespace {

using tarvo::host::StoredDate;
using tarvo::host::standin::ConceptTable;
using tarvo::host::standin::SettingQuery;
using tarvo::host::standin::ThreadHost;
namespace msp = tarvo::host::msp;
namespace cmp = tarvo::host::cmp;
namespace cpr = tarvo::host::cpr;
namespace tnm = tarvo::host::tnm;

constexpr int kLoans = 10'000;
// Coprime with kLoans: stepping by it visits every loan once per round, far apart in the file.
constexpr int kStride = 7'919;

// The values every loan of the benchmark shares, for the kernel.
tarvo::bench::KernelLoan kernel_loan(int entries) {
  tarvo::bench::KernelLoan l;
  l.monto = 100'000;
  l.amortizado = 100.0 * entries;
  l.tp_int = 'A';
  l.tasa_int = 12;
  l.per_i = 30;
  l.f_ini_int = tarvo::bench::kernel_day_number(2025, 1, 1);
  l.f_ult_int = tarvo::bench::kernel_day_number(2026, 1, 1);
  l.tasa_adic = 2;
  return l;
}

tarvo::bench::KernelPeriod kernel_period() {
  tarvo::bench::KernelPeriod p;
  p.first = tarvo::bench::kernel_day_number(2026, 1, 1);
  p.last = tarvo::bench::kernel_day_number(2026, 1, 31);
  return p;
}

constexpr double kBalance = 50'000.0;

std::string loan_key(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "PR%08d", i);
  return buf;
}

// Fills the calling thread's host: a period of January 2026, a loan that bears interest of
// mode A and an additional charge, and kLoans loans of `entries` schedule entries.
void prepare(int entries, const char* method) {
  ThreadHost& h = ThreadHost::current();
  h.reset();
  ConceptTable::instance().clear();

  h.schedule().reserve(static_cast<std::size_t>(kLoans) * static_cast<std::size_t>(entries));
  for (int i = 0; i < kLoans; ++i) {
    const std::string key = loan_key(i);
    for (int e = 0; e < entries; ++e) h.schedule().add(key, 100.0, 250.0 + e);
  }

  const auto m = h.msp();
  m.set(msp::Empleado, "E0001");
  m.set(msp::Prestamo, loan_key(0));
  m.set(msp::F_Ini_Int, StoredDate{1, 1, 2025});
  m.set(msp::Monto, 100'000.0);
  m.set(msp::Amortizado, 100.0 * entries);
  m.set(msp::Tp_Int, "A");
  m.set(msp::Tasa_Int, 12.0);
  m.set(msp::Per_I, 30);
  m.set(msp::F_Ult_Int, StoredDate{1, 1, 2026});
  m.set(msp::Tasa_Adic, 2.0);
  m.set(msp::Base_Int, "C");

  const auto c = h.cmp();
  c.set(cmp::Cpt_Cuota, "CUO");
  c.set(cmp::Cpt_Int, "INT");
  c.set(cmp::Desc_Saldo, 0.0);
  c.set(cmp::Cpt_Adic, "ADI");
  c.set(cmp::Monto_Min, 0.0);

  h.cpr().set(cpr::F_Ini, StoredDate{1, 1, 2026});
  h.cpr().set(cpr::F_Fin, StoredDate{31, 1, 2026});
  h.tnm().set(tnm::Divisor, 1.0);
  h.tnm().set(tnm::Factor, 1.0);
  h.tnm().set(tnm::Max_Dias, 31.0);

  h.balance = [](std::string_view, std::string_view) { return kBalance; };
  const std::string value = method;
  h.setting = [value](const SettingQuery& q) -> std::optional<std::string> {
    if (q.name == std::string_view("MSP:TpCalcInt")) return value;
    return std::nullopt;
  };
}

// One way of calling, set up as the benchmark runs it: the host loaded with kLoans loans, and
// each call() the next loan's, as a host that loads the loan record makes it.
class Calls {
 public:
  // False (with why) when the prepared loan does not post the kernel's three rows: the
  // figures would then mean nothing.
  bool start(int entries, const char* method, bool by_number, bool short_way, std::string* why) {
    entries_ = entries;
    by_number_ = by_number;
    prepare(entries, method);
    ThreadHost& h = ThreadHost::current();
    h.offer_cep_loan = h.offer_tab_n_rows = short_way;
    // The short way also hands the balance and the interest method over with the buffers.
    if (short_way) {
      h.own_rows = &own_rows_;
      h.given_balance = kBalance;
      h.given_tp_calc_int.emplace(method);
    }
    // Each loan's key and where its entries start, as a host that loads the loan record knows
    // them: the key with its length, and the loan's number in the file.
    key_bytes_.assign(kLoans, {});
    keys_.assign(kLoans, {});
    for (int i = 0; i < kLoans; ++i) {
      const std::string k = loan_key(i);
      auto& b = key_bytes_[static_cast<std::size_t>(i)];
      std::snprintf(b.data(), b.size(), "%s", k.c_str());
      keys_[static_cast<std::size_t>(i)] = std::string_view(b.data(), k.size());
    }
    tarvo::charge::tarvo();
    const auto rows = short_way ? std::exchange(own_rows_, {}) : table_.take();
    std::vector<tarvo::bench::KernelEntry> first_loan(static_cast<std::size_t>(entries));
    for (int e = 0; e < entries; ++e) first_loan[static_cast<std::size_t>(e)] = {100.0, 250.0 + e};
    const auto k =
        tarvo::bench::kernel_charge(kernel_loan(entries), kernel_period(), kBalance, *method == 'N',
                                    first_loan.data(), first_loan.size());
    table_.clear();
    if (rows.size() != 3 || rows[0].amount() != k.cuota || rows[1].amount() != k.interes ||
        rows[2].amount() != k.cargo) {
      *why = "the prepared loan did not post the kernel's three rows";
      return false;
    }
    return true;
  }

  void call() {
    // The host loads the loan: its record, and by its number where its entries start and
    // how many it has.
    msp_.set(msp::Prestamo, keys_[next_]);
    if (by_number_) {
      h_.schedule().loan_starts_at(keys_[next_], next_ * static_cast<std::size_t>(entries_),
                                   static_cast<std::size_t>(entries_));
    }
    next_ += kStride;
    if (next_ >= kLoans) next_ -= kLoans;
    tarvo::charge::tarvo();
    // Keeps the table's capacity: clearing a vector of trivial rows costs nothing.
    if ((++calls_ & 4095) == 0) {
      table_.clear();
      own_rows_.clear();
    }
  }

  ~Calls() {
    table_.clear();
    h_.reset();  // frees the schedule before the next benchmark builds its own
  }

 private:
  ThreadHost& h_ = ThreadHost::current();
  ConceptTable& table_ = ConceptTable::instance();
  std::vector<tarvo::host::standin::ConceptRow> own_rows_;  // the short way's rows
  tarvo::host::RecordView msp_ = h_.msp();
  std::vector<std::array<char, 16>> key_bytes_;
  std::vector<std::string_view> keys_;
  int entries_ = 0;
  bool by_number_ = true;
  std::size_t next_ = 0;
  std::int64_t calls_ = 0;
};

void charge(benchmark::State& state, const char* method, bool by_number, bool short_way) {
  const int entries = static_cast<int>(state.range(0));
  Calls calls;
  std::string why;
  if (!calls.start(entries, method, by_number, short_way, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) calls.call();
  state.SetItemsProcessed(state.iterations());
  state.counters["entries_read"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kDefaults);
}

// The kernel on the same loans in the same order, their entries packed in one array.
class KernelCalls {
 public:
  KernelCalls(std::size_t entries, bool period_method)
      : entries_(entries),
        period_method_(period_method),
        all_(static_cast<std::size_t>(kLoans) * entries),
        loan_(kernel_loan(static_cast<int>(entries))),
        period_(kernel_period()) {
    for (std::size_t i = 0; i < all_.size(); ++i) {
      all_[i] = {100.0, 250.0 + static_cast<double>(i % entries)};
    }
  }
  void call() {
    const auto a = tarvo::bench::kernel_charge(loan_, period_, kBalance, period_method_,
                                               all_.data() + next_ * entries_, entries_);
    benchmark::DoNotOptimize(a);
    next_ += kStride;
    if (next_ >= kLoans) next_ -= kLoans;
  }

 private:
  std::size_t entries_;
  bool period_method_;
  std::vector<tarvo::bench::KernelEntry> all_;
  tarvo::bench::KernelLoan loan_;
  tarvo::bench::KernelPeriod period_;
  std::size_t next_ = 0;
};

void kernel(benchmark::State& state, bool period_method) {
  KernelCalls calls(static_cast<std::size_t>(state.range(0)), period_method);
  for (auto _ : state) calls.call();
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

namespace tarvo::bench {

// n calls in a loop of their own, for callgrind to count (see main.cpp).
[[gnu::noinline]] void counted_charge_calls(Calls& calls, long n) {
  for (long i = 0; i < n; ++i) calls.call();
}
[[gnu::noinline]] void counted_kernel_calls(KernelCalls& calls, long n) {
  for (long i = 0; i < n; ++i) calls.call();
}

int count_calls(std::string_view name, long n) {
  // "charge/M/entries:N", "charge_reads/...", "charge_by_key/..." or "kernel/...".
  const std::size_t slash = name.find('/'), colon = name.rfind(':');
  if (slash == std::string_view::npos || colon == std::string_view::npos) return 2;
  const std::string_view way = name.substr(0, slash);
  const std::string_view method_name =
      name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
  const int entries = std::atoi(std::string(name.substr(colon + 1)).c_str());
  if (entries <= 0 || (method_name != "period" && method_name != "elapsed")) return 2;
  const bool period = method_name == "period";
  if (way == "kernel") {
    KernelCalls calls(static_cast<std::size_t>(entries), period);
    counted_kernel_calls(calls, n);
    return 0;
  }
  if (way != "charge" && way != "charge_reads" && way != "charge_by_key") return 2;
  Calls calls;
  std::string why;
  if (!calls.start(entries, period ? "N" : "D", way != "charge_by_key", way != "charge_reads",
                   &why)) {
    std::fprintf(stderr, "tarvo-bench: %s\n", why.c_str());
    return 1;
  }
  counted_charge_calls(calls, n);
  return 0;
}

}  // namespace tarvo::bench

namespace {

void Args(benchmark::internal::Benchmark* b) {
  b->ArgName("entries")->Arg(12)->Arg(120)->Arg(360);
}

BENCHMARK_CAPTURE(charge, period, "N", true, true)->Name("charge/period")->Apply(Args);
BENCHMARK_CAPTURE(charge, elapsed, "D", true, true)->Name("charge/elapsed")->Apply(Args);
// The same host with cep_loan and tab_n_rows NULL.
BENCHMARK_CAPTURE(charge, period, "N", true, false)->Name("charge_reads/period")->Apply(Args);
BENCHMARK_CAPTURE(charge, elapsed, "D", true, false)->Name("charge_reads/elapsed")->Apply(Args);
// The same calls from a host that knows only the loan's key: found by the file's index.
BENCHMARK_CAPTURE(charge, period, "N", false, true)->Name("charge_by_key/period")->Apply(Args);
BENCHMARK_CAPTURE(charge, elapsed, "D", false, true)->Name("charge_by_key/elapsed")->Apply(Args);
BENCHMARK_CAPTURE(kernel, period, true)->Name("kernel/period")->Apply(Args);
BENCHMARK_CAPTURE(kernel, elapsed, false)->Name("kernel/elapsed")->Apply(Args);

}  // namespace

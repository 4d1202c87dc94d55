// The calendar and rounding helpers on their own.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

#include "calc/day_number.h"
#include "calc/round.h"

namespace {

using tarvo::calc::DayNumber;
using tarvo::host::StoredDate;

// Amounts of a payroll: cents, halves and large sums, so every branch of the rounding runs.
constexpr std::array<double, 8> kAmounts{2.6,      2.4,  1234.5,     -2.5,
                                         50000.49, 0.07, 987654.321, 1.4999999999999998};

void Round(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps i over the eight amounts, so it holds only while their number is 8: i = 9
    // takes kAmounts[1], 2.4.
    double v = kAmounts[i++ & 7];
    // Hides the value from the optimizer, which could otherwise work out the rounding of a
    // constant beforehand.
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(tarvo::calc::round_whole(v));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Round);

void LoadDate(benchmark::State& state) {
  std::array<StoredDate, 8> dates{};
  for (std::size_t k = 0; k < dates.size(); ++k) {
    // Day, month and year grow with k, from 1/1/1990 at k = 0 to 22/8/2025 at k = 7, so each is a
    // real date.
    dates[k] = StoredDate{static_cast<std::uint8_t>(1 + 3 * k), static_cast<std::uint8_t>(1 + k),
                          static_cast<std::uint16_t>(1990 + 5 * k)};
  }
  std::size_t i = 0;
  for (auto _ : state) {
    StoredDate d = dates[i++ & 7];
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(tarvo::calc::load_date(d));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LoadDate)->Name("Load date");

void StoreDate(benchmark::State& state) {
  DayNumber n = tarvo::calc::make_date(1, 1, 2026);
  for (auto _ : state) {
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(tarvo::calc::store_date(n));
    // Another day on each pass, kept at or below 800'000: 799'963 steps to 800'000, while 799'964
    // would pass it and goes back to 700'000.
    n = n + 37 > 800'000 ? 700'000 : n + 37;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StoreDate)->Name("Store date");

}  // namespace

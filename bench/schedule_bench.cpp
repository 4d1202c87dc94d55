// Positioning the schedule file on a loan's key, by the size of the file.
//
// The file holds loans of 12 entries; each iteration positions on another loan, scattered
// over the file, and reads its first entry. A binary search grows with log2 of the entries,
// so each quadrupling of the file should add about the same small step, never a factor.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cep.h"
#include "standin/schedule_file.h"

namespace {

using tarvo::host::RecordView;
using tarvo::host::standin::ScheduleFile;
namespace cep = tarvo::host::cep;

void Position(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  const std::size_t loans = entries / 12;
  ScheduleFile file;
  file.reserve(entries);
  std::vector<std::array<char, 24>> keys(loans);
  for (std::size_t i = 0; i < loans; ++i) {
    std::snprintf(keys[i].data(), keys[i].size(), "PR%08zu", i);
    for (int e = 0; e < 12; ++e) file.add(keys[i].data(), 100.0, 250.0);
  }
  std::array<std::uint8_t, cep::kSize> buf{};
  const RecordView v(buf);
  file.open();
  // The first positioning builds the first-entry index: outside the measurement.
  ScheduleFile::clear_buffer(v);
  v.set(cep::Prestamo, keys[0].data());
  file.set(v);
  // A multiplicative step coprime with any count of loans that is not a multiple of it.
  constexpr std::size_t kStep = 2'654'435'761u;
  std::size_t i = 0;
  for (auto _ : state) {
    i = (i + kStep) % loans;
    ScheduleFile::clear_buffer(v);
    v.set(cep::Prestamo, keys[i].data());
    file.set(v);
    benchmark::DoNotOptimize(file.next(v));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Position)
    ->Name("schedule/position")
    ->ArgName("entries")
    ->RangeMultiplier(16)
    ->Range(1 << 12, 1 << 24);

}  // namespace

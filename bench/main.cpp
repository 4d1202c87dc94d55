// tarvo-bench: first holds the minimal kernel equal to the plug-in on random loans (and
// refuses to measure when they differ), then runs the benchmarks, then prints for each case
// measured both ways the ratio of TARVO's time to the kernel's, from the same run: the
// median when the run has repetitions.
//
//   tarvo-bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   ...
//   ratio tarvo/kernel  period/entries:12   1.85  (tarvo 212 ns, kernel 115 ns)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/kernel_check.h"

namespace {

// The console report, and each run's real time by name ("charge/period/entries:12").
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool aggregate = r.run_type == Run::RT_Aggregate;
      if (aggregate ? r.aggregate_name != "median" : r.repetitions > 1) continue;
      times_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    }
  }

  // "charge/M/entries:N" against "kernel/M/entries:N".
  void print_ratios() const {
    bool any = false;
    for (const auto& [name, tarvo] : times_) {
      if (name.rfind("charge/", 0) != 0) continue;
      const std::string the_case = name.substr(7);
      const auto k = times_.find("kernel/" + the_case);
      if (k == times_.end() || k->second <= 0) continue;
      if (!any) std::printf("\n");
      any = true;
      std::printf("ratio tarvo/kernel  %-20s %6.2f  (tarvo %.0f ns, kernel %.0f ns)\n",
                  the_case.c_str(), tarvo / k->second, tarvo, k->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // 200,000 random loans, about a second: the kernel must compute what the plug-in does.
  std::string why;
  if (!tarvo::bench::kernel_matches_plugin(200'000, 20261223, &why)) {
    std::fprintf(stderr, "tarvo-bench: the minimal kernel differs from the plug-in: %s\n",
                 why.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}

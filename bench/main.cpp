// tarvo-bench: first holds the minimal kernel equal to the plug-in on random loans (and
// refuses to measure when they differ), then runs the benchmarks, then prints for each case
// measured both ways the ratio of TARVO's time to the kernel's, from the same run. With
// repetitions interleaved at random, each round runs every benchmark once: the ratio is then
// taken round by round, TARVO's time against the kernel's of the same round, and printed as
// the median with the lowest and highest.
//
//   taskset -c 5 tarvo-bench --benchmark_filter='^(charge|charge_reads|kernel)/'
//       --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true   (one line)
//   ...
//   ratio tarvo/kernel  short way  period/entries:12      3.10  (2.80-3.60)  tarvo 82 ns, kernel 26
//   ns
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/kernel_check.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The console report, and each run's real time by name ("charge/period/entries:12"), one a
// round in the order the rounds ran.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type == Run::RT_Aggregate) continue;
      times_[r.run_name.function_name + "/" + r.run_name.args].push_back(r.GetAdjustedRealTime());
    }
  }

  // "charge/M/entries:N" (the short way) and "charge_reads/M/entries:N" (the file's reads)
  // against "kernel/M/entries:N".
  void print_ratios() const {
    bool any = false;
    for (const char* way : {"charge/", "charge_reads/"}) {
      const std::string prefix = way;
      for (const auto& [name, tarvo] : times_) {
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string the_case = name.substr(prefix.size());
        const auto k = times_.find("kernel/" + the_case);
        if (k == times_.end()) continue;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < tarvo.size() && i < k->second.size(); ++i) {
          if (k->second[i] > 0) ratios.push_back(tarvo[i] / k->second[i]);
        }
        if (ratios.empty()) continue;
        if (!any) std::printf("\n");
        any = true;
        std::printf(
            "ratio tarvo/kernel  %-9s  %-20s %6.2f  (%.2f-%.2f)  tarvo %.0f ns, kernel %.0f ns\n",
            prefix == "charge/" ? "short way" : "reads", the_case.c_str(), median(ratios),
            *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()), median(tarvo), median(k->second));
      }
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

namespace tarvo::bench {
int count_calls(std::string_view name, long n);
}

int main(int argc, char** argv) {
  // tarvo-bench --calls=N NAME: N calls of one case and nothing else (no check, no timing),
  // for an instruction count that the machine's load does not change:
  //   valgrind --tool=callgrind --toggle-collect='*counted_*' tarvo-bench --calls=20000
  //       charge/period/entries:12   (one line; the same for kernel/period/entries:12)
  // gives the instructions of 20,000 calls.
  if (argc == 3 && std::string_view(argv[1]).rfind("--calls=", 0) == 0) {
    const long n = std::atol(argv[1] + 8);
    const int status = n > 0 ? tarvo::bench::count_calls(argv[2], n) : 2;
    if (status == 2) std::fprintf(stderr, "tarvo-bench: --calls=N WAY/METHOD/entries:K\n");
    return status;
  }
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

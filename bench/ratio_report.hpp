// A benchmark main that prints, after the usual table, each measured body as a multiple of its
// baseline from the same run: "ratio <name>/<size> = x.xx times <baseline>/<size>".
//
// Timing is honest only when the clock is not read between blocks: every benchmark here times a
// batch of blocks per iteration (see blocks_per_iteration) and reports the time of one block.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kovra::bench {

// Frames one timed iteration covers: enough blocks that the loop and clock overhead of the
// benchmark library vanish next to them, whatever the block size.
inline constexpr std::int64_t kFramesPerIteration = 65536;

inline std::int64_t blocks_per_iteration(std::int64_t block_frames) {
  return std::max<std::int64_t>(4, kFramesPerIteration / std::max<std::int64_t>(1, block_frames));
}

// Reports the time of one block (counter "per_block", in seconds): the iteration's time divided by
// its blocks.
inline void set_per_block(benchmark::State& state, std::int64_t blocks, std::int64_t frames) {
  state.counters["per_block"] = benchmark::Counter(
      static_cast<double>(blocks),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * blocks * frames);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median of the repetitions stands for the benchmark.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const auto found = run.counters.find("per_block");
      if (found == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      if (median || medians_.count(name) == 0) per_block_[name] = found->second.value * 1e9;
      if (median) medians_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints body/size against baseline/size for every size both were run at.
  void print_ratio(const std::string& body, const std::string& baseline) const {
    std::vector<std::pair<long long, std::string>> sizes;  // in numeric order
    for (const auto& entry : per_block_) {
      const std::string& name = entry.first;
      if (name.rfind(body + "/", 0) != 0) continue;
      const std::string size = name.substr(body.size() + 1);
      sizes.emplace_back(std::atoll(size.c_str()), size);
    }
    std::sort(sizes.begin(), sizes.end());
    for (const auto& [number, size] : sizes) {
      const double ns = per_block_.at(body + "/" + size);
      const auto base = per_block_.find(baseline + "/" + size);
      if (base == per_block_.end() || base->second <= 0.0) continue;
      std::printf("ratio %s/%s = %.2f x %s  (%.1f ns vs %.1f ns per block)\n", body.c_str(),
                  size.c_str(), ns / base->second, baseline.c_str(), ns, base->second);
    }
  }

 private:
  std::map<std::string, double> per_block_;  // nanoseconds
  std::set<std::string> medians_;
};

// main() of a ratio benchmark: runs what the command line selects, then prints the ratios.
inline int run_with_ratios(int argc, char** argv,
                           const std::vector<std::pair<std::string, std::string>>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const auto& [body, baseline] : ratios) reporter.print_ratio(body, baseline);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kovra::bench

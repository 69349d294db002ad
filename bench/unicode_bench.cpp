// Lower-casing as device matching and the clip search use it: plain names, and the worst case
// of a text made of capital sigmas, each of which looks at its neighbours.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/unicode.hpp"

namespace {

void BM_LowerDeviceName(benchmark::State& state) {
  const std::string name = "HDA Intel PCH: ALC3246 Analog (hw:0,0) ΣΤΟΥΝΤΙΟ";
  for (auto _ : state) benchmark::DoNotOptimize(kovra::to_lower_unicode(name));
}
BENCHMARK(BM_LowerDeviceName);

void BM_LowerSigmaRun(benchmark::State& state) {
  std::string sigmas;
  for (std::int64_t i = 0; i < state.range(0); ++i) sigmas += "Σ";
  for (auto _ : state) benchmark::DoNotOptimize(kovra::to_lower_unicode(sigmas));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LowerSigmaRun)->RangeMultiplier(4)->Range(1000, 64000)->Complexity();

}  // namespace

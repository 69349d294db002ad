// Loudness normalisation of a 10-minute stereo clip, reported as a multiple of real time.
#include <benchmark/benchmark.h>

#include "bench/music_clip.hpp"
#include "src/dsp/normalize.hpp"

namespace {

using quorvane::bench::kClipSeconds;

void BM_LufsNormalizeTenMinutesStereo(benchmark::State& state) {
  quorvane::ClipBuffer clip = quorvane::bench::ten_minutes_of_music_like_audio();
  for (auto _ : state) {
    const auto report = quorvane::normalize_range(
        clip, std::nullopt, quorvane::NormalizeBy::Loudness, quorvane::PastFullScale::Keep, -23.0f);
    benchmark::DoNotOptimize(report);
  }
  // Seconds of audio processed per second of wall time: the multiple of real time.
  state.counters["x_realtime"] = benchmark::Counter(
      kClipSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LufsNormalizeTenMinutesStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

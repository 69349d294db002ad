// Loudness normalisation of a 10-minute stereo clip, reported as a multiple of real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "src/dsp/normalize.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kSeconds = 600.0;

quorvane::ClipBuffer ten_minutes_of_music_like_audio() {
  quorvane::ClipBuffer clip;
  clip.channels = 2;
  clip.frames = static_cast<std::size_t>(kSeconds) * kRate;
  clip.sample_rate = kRate;
  clip.source_end = clip.frames;
  clip.samples.resize(clip.frames * 2);
  for (std::size_t f = 0; f < clip.frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    // A tone whose level swells, so the gates have something to do.
    const double level = 0.3 + 0.25 * std::sin(2.0 * std::numbers::pi * 0.1 * t);
    clip.samples[2 * f] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 220.0 * t));
    clip.samples[2 * f + 1] =
        static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 330.0 * t));
  }
  return clip;
}

void BM_LufsNormalizeTenMinutesStereo(benchmark::State& state) {
  quorvane::ClipBuffer clip = ten_minutes_of_music_like_audio();
  for (auto _ : state) {
    const auto report = quorvane::normalize_range(clip, std::nullopt, true, false, -23.0f);
    benchmark::DoNotOptimize(report);
  }
  // Seconds of audio processed per second of wall time: the multiple of real time.
  state.counters["x_realtime"] = benchmark::Counter(
      kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LufsNormalizeTenMinutesStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

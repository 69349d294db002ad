// Waveform cache rebuilds after a zoom: the columns of a view of a full 20-minute stereo ring at
// 48 kHz (the overview at its widest, 800 columns) and of a 20-minute clip, at a raw, a 64-frame
// and a 4096-frame level. Every iteration changes the zoom, so every iteration recomputes all
// columns. The cost must follow the column count, never the frames shown.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/recorded_ring.hpp"
#include "src/dsp/ring.hpp"
#include "src/dsp/ring_columns.hpp"
#include "src/dsp/waveform_cache.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kRate = bench::kBenchRate;
constexpr float kColumns = 800.0f;

const RingStorage& twenty_minute_ring() {
  static const std::shared_ptr<RingStorage> ring = bench::full_stereo_ring(20);
  return *ring;
}

void BM_RingColumnsAfterZoom(benchmark::State& state) {
  const RingStorage& ring = twenty_minute_ring();
  const std::uint64_t end = ring.capacity();
  const double fpp = static_cast<double>(state.range(0));
  RingWaveformCache cache;
  double nudge = 0.0;
  for (auto _ : state) {
    nudge = nudge == 0.0 ? 0.001 : 0.0;  // a new zoom each time
    const double start = static_cast<double>(end) - fpp * static_cast<double>(kColumns);
    const WaveformView view{0.0f, 0.0f, kColumns, 100.0f, start, fpp + nudge};
    update_ring_column_cache(cache, view, ring, nullptr, 0, end);
    benchmark::DoNotOptimize(cache.columns.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kColumns));
}
// Raw samples, 64-frame blocks, 4096-frame blocks, and the whole ring in 800 columns.
BENCHMARK(BM_RingColumnsAfterZoom)->Arg(16)->Arg(1000)->Arg(20000)->Arg(72000);

// The live overview of a full stereo ring of 1, 5 or 20 minutes (argument) in 1030 points, as
// it follows the recording: every frame the write position moves on by 1600 frames (a frame at
// 30 per second), the held range and the view with it, and the kept cache brings its columns up
// to date. The cost must not grow with the ring.
void BM_LiveRingColumns(benchmark::State& state) {
  const auto minutes = static_cast<std::uint64_t>(state.range(0));
  static std::shared_ptr<RingStorage> rings[21];
  auto& ring = rings[minutes];
  if (!ring) ring = bench::full_stereo_ring(minutes);
  constexpr float kWidth = 1030.0f;
  const std::uint64_t capacity = ring->capacity();
  const double fpp = static_cast<double>(capacity) / static_cast<double>(kWidth);
  RingWaveformCache cache;
  // The recording has gone round the ring a few times; the ring's cells stay as they are, as
  // they do between two frames for all but the newest entries.
  std::uint64_t end = 3 * capacity;
  for (auto _ : state) {
    end += 1600;
    const std::uint64_t first = end - capacity;
    const WaveformView view{0.0f, 0.0f, kWidth, 100.0f, static_cast<double>(first), fpp};
    update_ring_column_cache(cache, view, *ring, nullptr, first, end);
    benchmark::DoNotOptimize(cache.columns.data());
  }
}
BENCHMARK(BM_LiveRingColumns)->Arg(1)->Arg(5)->Arg(20);

void BM_ClipColumnsAfterZoom(benchmark::State& state) {
  static const ClipBuffer clip = [] {
    ClipBuffer c;
    c.channels = 2;
    c.frames = 20 * 60 * kRate;
    c.samples.resize(c.frames * 2);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      c.samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.003f);
    }
    c.sample_rate = kRate;
    return c;
  }();
  WaveformCache cache;
  rebuild_clip_lod_cache(cache, clip);
  const double fpp = static_cast<double>(state.range(0));
  double nudge = 0.0;
  for (auto _ : state) {
    nudge = nudge == 0.0 ? 0.001 : 0.0;
    const WaveformView view{0.0f, 0.0f, kColumns, 100.0f, 1000.0, fpp + nudge};
    update_clip_column_cache(cache, view, clip);
    benchmark::DoNotOptimize(cache.columns.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kColumns));
}
BENCHMARK(BM_ClipColumnsAfterZoom)->Arg(16)->Arg(1000)->Arg(72000);

// The block tables of a loaded 20-minute stereo clip, built once per load or edit.
void BM_ClipBlockTables(benchmark::State& state) {
  ClipBuffer clip;
  clip.channels = 2;
  clip.frames = 20 * 60 * kRate;
  clip.samples.assign(clip.frames * 2, 0.25f);
  WaveformCache cache;
  for (auto _ : state) {
    rebuild_clip_lod_cache(cache, clip);
    benchmark::DoNotOptimize(cache.blocks4096.data());
  }
}
BENCHMARK(BM_ClipBlockTables)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorvane

// Spectral analysis on one worker: hops analysed per second, and that as a multiple of real time
// for 48 kHz stereo (which needs 48000 / 512 = 93.75 hops per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "src/dsp/ring.hpp"
#include "src/dsp/spectral.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kHopsPerSecondOfAudio = static_cast<double>(kRate) / 512.0;
constexpr std::uint64_t kCapacity = 120 * kRate / 4096 * 4096 + 4096;  // about "2 min"

std::shared_ptr<quorvane::RingStorage> recorded_ring() {
  auto ring = quorvane::ring_new(2, kCapacity, 0);
  for (std::uint64_t p = 0; p < kCapacity; ++p) {
    const double t = static_cast<double>(p) / kRate;
    const double x = 0.3 * std::sin(2.0 * std::numbers::pi * 110.0 * t) +
                     0.1 * std::sin(2.0 * std::numbers::pi * 3100.0 * t);
    ring->store_sample(0, p, static_cast<float>(x));
    ring->store_sample(1, p, static_cast<float>(-x));
  }
  return ring;
}

void report(benchmark::State& state, std::size_t hops) {
  state.counters["hops_per_s"] =
      benchmark::Counter(static_cast<double>(hops), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(hops) / kHopsPerSecondOfAudio, benchmark::Counter::kIsRate);
}

// One hop: two windowed 2048-point FFTs and the band sums.
void BM_AnalyseHopStereo(benchmark::State& state) {
  const auto ring = recorded_ring();
  auto analyser = quorvane::spectral_analyser_new(*ring, kRate,
                                                  *kovra::real_fft_new(quorvane::kSpectralFftSize));
  std::uint64_t position = 0;
  std::size_t hops = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvane::analyse_hop(*analyser, *ring, position));
    position = (position + 512) % (kCapacity - 2048);
    ++hops;
  }
  report(state, hops);
}
BENCHMARK(BM_AnalyseHopStereo)->UseRealTime();

// Whole jobs as the spectral channel runs them (64 hops each, store writes included), filling a
// two-minute recording backwards with the write position standing still.
void BM_SpectralJobsStereo(benchmark::State& state) {
  const auto ring = recorded_ring();
  std::size_t hops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane::SpectralState spectral;
    state.ResumeTiming();
    std::size_t done = 0;
    do {
      done = quorvane::analyse_pending(spectral, *ring, kCapacity, kRate);
      hops += done;
    } while (done > 0);
  }
  report(state, hops);
}
BENCHMARK(BM_SpectralJobsStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Recording into the ring: one stereo block of 64 to 8192 frames with both peak tables, against
// a plain copy of the same block into two channel arrays of the same size (RingRecord vs
// PlainCopyIntoRing; batched, no clock read between blocks). Also what a new ring costs before
// its first block is recorded (2 and 20 minutes at 48 kHz), and the time a resize of a full
// two-minute ring to five minutes takes (what the audio thread keeps recording through meanwhile).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio_report.hpp"
#include "platform/concurrency/swap_slot.hpp"
#include "src/dsp/ring.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kTwoMinutes = 5763072;      // 120 s at 48 kHz, rounded up to 4096
constexpr std::uint64_t kTwentyMinutes = 57602048;  // 1200 s at 48 kHz
constexpr std::size_t kBlock = 128;

std::vector<StereoFrame> random_block(std::size_t frames = kBlock) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<StereoFrame> block(frames);
  for (StereoFrame& f : block) f = {dist(rng), dist(rng)};
  return block;
}

void BM_RingRecord(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::int64_t blocks = kovra::bench::blocks_per_iteration(state.range(0));
  const auto ring = ring_new(2, kTwoMinutes, 0);
  const std::vector<StereoFrame> block = random_block(frames);
  RingPeakState peaks;
  std::uint64_t position = 0;
  ring_prefault(*ring, 0, kTwoMinutes);  // the steady state, as PlainCopyIntoRing's vectors
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      ring_record(*ring, peaks, position, block);
      position += frames;
      benchmark::ClobberMemory();
    }
  }
  kovra::bench::set_per_block(state, blocks, state.range(0));
}
BENCHMARK(BM_RingRecord)->RangeMultiplier(2)->Range(64, 8192);

void BM_PlainCopyIntoRing(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::int64_t blocks = kovra::bench::blocks_per_iteration(state.range(0));
  std::vector<float> left(kTwoMinutes);
  std::vector<float> right(kTwoMinutes);
  const std::vector<StereoFrame> block = random_block(frames);
  std::uint64_t index = 0;
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      for (const StereoFrame& f : block) {
        left[index] = f.left;
        right[index] = f.right;
        if (++index == kTwoMinutes) index = 0;
      }
      benchmark::ClobberMemory();
    }
  }
  kovra::bench::set_per_block(state, blocks, state.range(0));
}
BENCHMARK(BM_PlainCopyIntoRing)->RangeMultiplier(2)->Range(64, 8192);

// A new ring and its first 128-frame block: what start-up pays before the first frame is held.
void BM_RingNewAndFirstBlock(benchmark::State& state) {
  const auto capacity = static_cast<std::uint64_t>(state.range(0));
  const std::vector<StereoFrame> block = random_block();
  for (auto _ : state) {
    auto ring = ring_new(2, capacity, 0);
    RingPeakState peaks;
    ring_record(*ring, peaks, 0, block);
    benchmark::DoNotOptimize(ring->sample(0, 0));
    state.PauseTiming();
    ring.reset();
    state.ResumeTiming();
  }
}

// What the drain job spends mapping in the pages of one prefault window (about 5 s at 48 kHz)
// of a fresh ring: the work kept off the audio thread.
void BM_RingPrefaultWindow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ring = ring_new(2, kTwoMinutes, 0);
    state.ResumeTiming();
    ring_prefault(*ring, 0);
    state.PauseTiming();
    ring.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RingPrefaultWindow)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingNewAndFirstBlock)
    ->Arg(kTwoMinutes)
    ->Arg(kTwentyMinutes)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_ResizeFullTwoMinutesToFive(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    kovra::SwapSlot<RingStorage> slot(ring_new(2, kTwoMinutes, 0));
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> requested{0};
    {
      const std::vector<StereoFrame> block = random_block();
      const auto ring = slot.load();
      RingPeakState peaks;
      std::uint64_t p = 0;
      for (; p < kTwoMinutes + 1000; p += kBlock) ring_record(*ring, peaks, p, block);
      written.store(p);
    }
    SlotRingHome home(slot, written, requested);
    state.ResumeTiming();
    const ResizeOutcome outcome = resize_ring(home, 5 * 60 * 48000, 2, [] { return false; });
    benchmark::DoNotOptimize(outcome);
    state.PauseTiming();
    slot.store(nullptr);  // frees both rings outside the timed part
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ResizeFullTwoMinutesToFive)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  return kovra::bench::run_with_ratios(argc, argv, {{"BM_RingRecord", "BM_PlainCopyIntoRing"}});
}

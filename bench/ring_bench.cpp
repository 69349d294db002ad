// Recording into the ring: one 128-frame stereo block with both peak tables, against a plain
// copy of the same block into two channel arrays of the same size. The ratio is the cost of the
// atomic cells and the peaks on the audio path. Also the time a resize of a full two-minute ring
// to five minutes takes (what the audio thread keeps recording through meanwhile).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include "platform/swap_slot.hpp"
#include "src/dsp/ring.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kTwoMinutes = 5763072;  // 120 s at 48 kHz, rounded up to 4096
constexpr std::size_t kBlock = 128;

std::vector<StereoFrame> random_block() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<StereoFrame> block(kBlock);
  for (StereoFrame& f : block) f = {dist(rng), dist(rng)};
  return block;
}

void BM_RingRecordBlock(benchmark::State& state) {
  const auto ring = ring_new(2, kTwoMinutes, 0);
  const std::vector<StereoFrame> block = random_block();
  RingPeakState peaks;
  std::uint64_t position = 0;
  for (auto _ : state) {
    ring_record(*ring, peaks, position, block);
    position += kBlock;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_RingRecordBlock);

void BM_PlainCopyBlock(benchmark::State& state) {
  std::vector<float> left(kTwoMinutes);
  std::vector<float> right(kTwoMinutes);
  const std::vector<StereoFrame> block = random_block();
  std::uint64_t index = 0;
  for (auto _ : state) {
    for (const StereoFrame& f : block) {
      left[index] = f.left;
      right[index] = f.right;
      if (++index == kTwoMinutes) index = 0;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_PlainCopyBlock);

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

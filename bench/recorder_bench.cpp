// The recorder's process per stereo block at 48 kHz, for blocks of 64 to 8192 frames, against
// two plain copies of the same samples:
//   PlainCopy       the input copied to the outputs (what a pass-through plug-in costs);
//   PlainCopyToRing the same, plus the samples copied into two ring-sized channel arrays (the
//                   bytes the recorder writes, without sanitising or peaks).
// Goals: the process at most 8 times PlainCopy at 128 frames and at most 3 times at 1024.
//
// No clock is read between blocks: each timed iteration runs a batch of blocks and the figure is
// the time of one block (per_block). The transport plays, so every block derives its beats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/ratio_report.hpp"
#include "src/dsp/recorder.hpp"
#include "src/plugin.hpp"
#include "tests/recorder/recorder_fixture.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint64_t kTwoMinutes = 5763072;  // the default ring at 48 kHz

void fill(quorvane::test::ChunkIo& io) {
  const std::size_t frames = io.in[0].size();
  for (std::size_t i = 0; i < frames; ++i) {
    io.in[0][i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    io.in[1][i] = 0.5f * std::cos(0.01f * static_cast<float>(i));
  }
}

void BM_RecorderProcess(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::int64_t blocks = kovra::bench::blocks_per_iteration(state.range(0));
  auto plugin = quorvane::plugin_new();
  quorvane::plugin_prepare(*plugin, kRate, frames);
  quorvane::test::Host host;
  {
    // One lap of the ring first: the steady state is measured, not the first touch of each page
    // (which real time leaves to the drain job, ahead of the writer; see ring_bench).
    quorvane::test::ChunkIo lap(2, 2, 8192);
    fill(lap);
    while (plugin->engine.write_count < plugin->engine.ring->capacity()) host.process(*plugin, lap);
  }
  host.transport.playing = true;
  quorvane::test::ChunkIo io(2, 2, frames);
  fill(io);
  const double beats_per_block = static_cast<double>(frames) * 120.0 / (60.0 * kRate);
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      host.transport.position_beats += beats_per_block;
      host.process(*plugin, io);
      benchmark::ClobberMemory();
    }
  }
  kovra::bench::set_per_block(state, blocks, state.range(0));
}
BENCHMARK(BM_RecorderProcess)->RangeMultiplier(2)->Range(64, 8192);

void BM_PlainCopy(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::int64_t blocks = kovra::bench::blocks_per_iteration(state.range(0));
  quorvane::test::ChunkIo io(2, 2, frames);
  fill(io);
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      for (std::size_t c = 0; c < 2; ++c) {
        std::memcpy(io.out[c].data(), io.in[c].data(), frames * sizeof(float));
      }
      benchmark::ClobberMemory();
    }
  }
  kovra::bench::set_per_block(state, blocks, state.range(0));
}
BENCHMARK(BM_PlainCopy)->RangeMultiplier(2)->Range(64, 8192);

void BM_PlainCopyToRing(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::int64_t blocks = kovra::bench::blocks_per_iteration(state.range(0));
  quorvane::test::ChunkIo io(2, 2, frames);
  fill(io);
  std::vector<std::vector<float>> ring(2, std::vector<float>(kTwoMinutes));
  std::size_t index = 0;
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      for (std::size_t c = 0; c < 2; ++c) {
        std::memcpy(io.out[c].data(), io.in[c].data(), frames * sizeof(float));
        // Split where the ring wraps, as the recorder does.
        const std::size_t first = std::min(frames, ring[c].size() - index);
        std::memcpy(ring[c].data() + index, io.in[c].data(), first * sizeof(float));
        std::memcpy(ring[c].data(), io.in[c].data() + first, (frames - first) * sizeof(float));
      }
      index = (index + frames) % kTwoMinutes;
      benchmark::ClobberMemory();
    }
  }
  kovra::bench::set_per_block(state, blocks, state.range(0));
}
BENCHMARK(BM_PlainCopyToRing)->RangeMultiplier(2)->Range(64, 8192);

}  // namespace

int main(int argc, char** argv) {
  return kovra::bench::run_with_ratios(
      argc, argv,
      {{"BM_RecorderProcess", "BM_PlainCopy"}, {"BM_RecorderProcess", "BM_PlainCopyToRing"}});
}

// The recorder's process for 128-frame stereo blocks at 48 kHz against a plain copy of the block.
// Goal: at most 4 times the copy, and the worst block under 1% of the block's real time
// (128 / 48000 s = 2.67 ms, so 26.7 us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "src/plugin.hpp"
#include "tests/recorder/recorder_fixture.hpp"

namespace {

constexpr std::size_t kBlock = 128;
constexpr double kBlockSeconds = static_cast<double>(kBlock) / 48000.0;

void fill(quorvane::test::ChunkIo& io) {
  for (std::size_t i = 0; i < kBlock; ++i) {
    io.in[0][i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    io.in[1][i] = 0.5f * std::cos(0.01f * static_cast<float>(i));
  }
}

void report_worst(benchmark::State& state, double worst_seconds) {
  state.counters["worst_block_us"] = worst_seconds * 1e6;
  state.counters["worst_block_pct_realtime"] = 100.0 * worst_seconds / kBlockSeconds;
}

void BM_RecorderProcess(benchmark::State& state) {
  auto plugin = quorvane::plugin_new();
  quorvane::plugin_prepare(*plugin, 48000.0, kBlock);
  quorvane::test::Host host;
  host.transport.playing = true;
  quorvane::test::ChunkIo io(2, 2, kBlock);
  fill(io);
  double worst = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    host.transport.position_beats += 128.0 / 24000.0;
    host.process(*plugin, io);
    benchmark::DoNotOptimize(io.out[0].data());
    worst = std::max(
        worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  report_worst(state, worst);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_RecorderProcess);

void BM_PlainBlockCopy(benchmark::State& state) {
  quorvane::test::ChunkIo io(2, 2, kBlock);
  fill(io);
  double worst = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t c = 0; c < 2; ++c) {
      std::memcpy(io.out[c].data(), io.in[c].data(), kBlock * sizeof(float));
    }
    benchmark::DoNotOptimize(io.out[0].data());
    benchmark::ClobberMemory();
    worst = std::max(
        worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  report_worst(state, worst);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_PlainBlockCopy);

}  // namespace

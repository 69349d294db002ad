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

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/ratio_report.hpp"
#include "src/dsp/recorder.hpp"
#include "src/plugin.hpp"
#include "tests/recorder/recorder_fixture.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint64_t kTwoMinutes = 5763072;  // the default ring at 48 kHz

// One block's channel buffers as a host lays them out: a single 64-byte aligned allocation, each
// channel on its own cache lines, the outputs ahead of the inputs. (The test fixture's separate
// heap vectors can land an output a few cache lines past its input modulo 4 KiB; every load of
// the input then waits for the output stores just before it, which doubles the time of any
// in-to-out loop, a plain copy's included, by an accident of the allocator.)
class HostBuffers {
 public:
  explicit HostBuffers(std::size_t frames)
      : frames_(frames),
        stride_((frames + 15) / 16 * 16 + 16),
        storage_(static_cast<float*>(std::aligned_alloc(64, 4 * stride_ * sizeof(float)))) {
    for (std::size_t c = 0; c < 2; ++c) {
      out_views_[c] = std::span<float>(storage_.get() + c * stride_, frames);
      in_views_[c] = std::span<const float>(storage_.get() + (2 + c) * stride_, frames);
      std::fill(out_views_[c].begin(), out_views_[c].end(), 0.0f);
    }
    for (std::size_t i = 0; i < frames; ++i) {
      in(0)[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
      in(1)[i] = 0.5f * std::cos(0.01f * static_cast<float>(i));
    }
  }

  float* in(std::size_t c) { return storage_.get() + (2 + c) * stride_; }
  float* out(std::size_t c) { return out_views_[c].data(); }
  std::size_t frames() const { return frames_; }

  kovra::AudioBuffer buffer() const {
    kovra::AudioBuffer b;
    b.inputs = in_views_;
    b.outputs = out_views_;
    b.frames = frames_;
    return b;
  }

 private:
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  std::size_t frames_;
  std::size_t stride_;
  std::unique_ptr<float, Free> storage_;
  std::array<std::span<const float>, 2> in_views_;
  std::array<std::span<float>, 2> out_views_;
};

void process(quorvane::RecorderPlugin& plugin, quorvane::test::Host& host, const HostBuffers& io) {
  const kovra::ProcessContext context{host.transport, host.output_events, kRate, io.frames()};
  quorvane::plugin_process(plugin, io.buffer(), host.events, context);
}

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
  (void)quorvane::plugin_prepare(*plugin, kRate, frames);
  quorvane::test::Host host;
  {
    // One lap of the ring first: the steady state is measured, not the first touch of each page
    // (which real time leaves to the drain job, ahead of the writer; see ring_bench).
    quorvane::test::ChunkIo lap(2, 2, 8192);
    fill(lap);
    while (plugin->engine.write_count < plugin->engine.ring->capacity()) host.process(*plugin, lap);
  }
  host.transport.playing = true;
  const HostBuffers io(frames);
  const double beats_per_block = static_cast<double>(frames) * 120.0 / (60.0 * kRate);
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      host.transport.position_beats += beats_per_block;
      process(*plugin, host, io);
      benchmark::ClobberMemory();
    }
  }
  kovra::bench::set_per_block(state, blocks, state.range(0));
}
BENCHMARK(BM_RecorderProcess)->RangeMultiplier(2)->Range(64, 8192);

void BM_PlainCopy(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::int64_t blocks = kovra::bench::blocks_per_iteration(state.range(0));
  HostBuffers io(frames);
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      for (std::size_t c = 0; c < 2; ++c) {
        std::memcpy(io.out(c), io.in(c), frames * sizeof(float));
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
  HostBuffers io(frames);
  std::vector<std::vector<float>> ring(2, std::vector<float>(kTwoMinutes));
  std::size_t index = 0;
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      for (std::size_t c = 0; c < 2; ++c) {
        std::memcpy(io.out(c), io.in(c), frames * sizeof(float));
        // Split where the ring wraps, as the recorder does.
        const std::size_t first = std::min(frames, ring[c].size() - index);
        std::memcpy(ring[c].data() + index, io.in(c), first * sizeof(float));
        std::memcpy(ring[c].data(), io.in(c) + first, (frames - first) * sizeof(float));
      }
      index = (index + frames) % kTwoMinutes;
      benchmark::ClobberMemory();
    }
  }
  kovra::bench::set_per_block(state, blocks, state.range(0));
}
BENCHMARK(BM_PlainCopyToRing)->RangeMultiplier(2)->Range(64, 8192);

// From an instance's construction to its first recorded block: building the plug-in, preparing
// its ring ("Buffer Length" 2 or 20 minutes at 48 kHz) and one 128-frame block.
void BM_StartupToFirstBlock(benchmark::State& state) {
  for (auto _ : state) {
    auto plugin = quorvane::plugin_new();
    plugin->params->buffer_length.value = static_cast<std::uint32_t>(state.range(0));
    (void)quorvane::plugin_prepare(*plugin, kRate, 128);
    quorvane::test::Host host;
    quorvane::test::ChunkIo io(2, 2, 128);
    fill(io);
    host.process(*plugin, io);
    benchmark::DoNotOptimize(plugin->engine.write_count);
    state.PauseTiming();
    plugin.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToFirstBlock)->Arg(1)->Arg(4)->Iterations(5)->Unit(benchmark::kMillisecond);

// Resident memory of this process in bytes, now and at its peak (VmRSS, VmHWM).
std::pair<double, double> resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  double now = 0.0;
  double peak = 0.0;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) now = std::atof(line.c_str() + 6) * 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) * 1024.0;
  }
  return {now, peak};
}

void record_lap(quorvane::RecorderPlugin& plugin, quorvane::test::Host& host,
                quorvane::test::ChunkIo& io) {
  const std::uint64_t until = plugin.engine.write_count + plugin.engine.ring->capacity();
  while (plugin.engine.write_count < until) host.process(plugin, io);
}

// The whole process's resident memory with a full 20-minute ring, as a multiple of the ring's
// sample bytes (goal: at most 1.05), and its peak while "Buffer Length" goes from 2 to 20 minutes
// and the larger ring fills (goal: at most 1.15).
void BM_ResidentMemoryOfTwentyMinutes(benchmark::State& state) {
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // restarts VmHWM where the kernel allows it
    auto plugin = quorvane::plugin_new();
    plugin->params->buffer_length.value = 1;
    (void)quorvane::plugin_prepare(*plugin, kRate, 8192);
    quorvane::test::Host host;
    quorvane::test::ChunkIo io(2, 2, 8192);
    fill(io);
    record_lap(*plugin, host, io);
    plugin->params->buffer_length.value = 4;
    const std::uint64_t twenty = quorvane::wanted_ring_capacity(4, kRate);
    host.process(*plugin, io);  // asks for the larger ring
    // In real time a few blocks pass while the resize copies; here the copy is awaited.
    while (plugin->params->shared->ring.load()->capacity() != twenty) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.process(*plugin, io);  // takes the larger ring over
    record_lap(*plugin, host, io);
    const double sample_bytes = static_cast<double>(twenty) * 2.0 * sizeof(float);
    const auto [now, peak] = resident_bytes();
    state.counters["rss_over_samples"] = now / sample_bytes;
    state.counters["peak_over_samples"] = peak / sample_bytes;
  }
}
BENCHMARK(BM_ResidentMemoryOfTwentyMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kovra::bench::run_with_ratios(
      argc, argv,
      {{"BM_RecorderProcess", "BM_PlainCopy"}, {"BM_RecorderProcess", "BM_PlainCopyToRing"}});
}

// The recorder's process per stereo block at 48 kHz, for blocks of 64 to 8192 frames, against
// what recording a block cannot do without:
//   RecordFloor     one pass over the block that sanitises every sample, stores it to the
//                   outputs and into a ring-sized array laid out as the ring is (both channels in
//                   one allocation), and keeps each 64-frame block's minimum and maximum in a
//                   ring-sized table; plain vector stores as wide as the processor offers.
// Goals: the process at most 3 times RecordFloor at 128 frames and at most 1.5 times at 1024.
// Two plain copies show what memory alone costs here:
//   PlainCopy       the input copied to the outputs (what a pass-through plug-in costs; all of it
//                   stays in the cache, which no recorder's ring does);
//   PlainCopyToRing the same, plus the samples copied into two ring-sized channel arrays with
//                   glibc's memcpy (which here copies into the ring at about half the speed of a
//                   store loop).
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

// The floor's pass over one 64-frame run, W floats per vector. Only pointers cross its
// boundary, so the AVX2 copy below keeps its vectors in registers.
template <int W>
struct Lanes;
template <>
struct Lanes<4> {
  typedef float F __attribute__((vector_size(16)));
  typedef std::int32_t I __attribute__((vector_size(16)));
};
template <>
struct Lanes<8> {
  typedef float F __attribute__((vector_size(32)));
  typedef std::int32_t I __attribute__((vector_size(32)));
};

using F4 = Lanes<4>::F;
using I4 = Lanes<4>::I;

// Reductions by shuffles (reading lanes one by one would go through memory).
[[gnu::always_inline]] inline float lanes_min(F4 v) {
  F4 t = __builtin_shuffle(v, I4{2, 3, 0, 1});
  v = t < v ? t : v;
  t = __builtin_shuffle(v, I4{1, 0, 3, 2});
  v = t < v ? t : v;
  return v[0];
}
[[gnu::always_inline]] inline float lanes_max(F4 v) {
  F4 t = __builtin_shuffle(v, I4{2, 3, 0, 1});
  v = t > v ? t : v;
  t = __builtin_shuffle(v, I4{1, 0, 3, 2});
  v = t > v ? t : v;
  return v[0];
}
// Folds a vector of 8 lanes to 4 by taking, lane by lane, the smaller (Max false) or the larger of
// its halves; a 4-lane vector is already folded.
template <bool Max, typename F>
[[gnu::always_inline]] inline F4 fold_halves(const F& v) {
  if constexpr (sizeof(F) == sizeof(F4)) {
    return v;
  } else {
    F4 low;
    F4 high;
    __builtin_memcpy(&low, &v, sizeof low);
    __builtin_memcpy(&high, reinterpret_cast<const char*>(&v) + sizeof low, sizeof high);
    if constexpr (Max) {
      return high > low ? high : low;
    } else {
      return high < low ? high : low;
    }
  }
}

template <int W>
[[gnu::always_inline]] inline void floor_run(const float* left, const float* right,
                                             float* ring_left, float* ring_right, float* out_left,
                                             float* out_right, float* entry) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  F min_l = F{} + __builtin_inff();
  F max_l = F{} - __builtin_inff();
  F min_r = min_l;
  F max_r = max_l;
  for (int i = 0; i < 64; i += W) {
    F l;
    F r;
    __builtin_memcpy(&l, left + i, sizeof l);
    __builtin_memcpy(&r, right + i, sizeof r);
    // sanitize_sample lane by lane: no exponent bits or all of them become +0.0.
    const I bits_l = reinterpret_cast<I>(l);
    const I bits_r = reinterpret_cast<I>(r);
    const I exp_l = bits_l & 0x7f800000;
    const I exp_r = bits_r & 0x7f800000;
    l = reinterpret_cast<F>(bits_l & ((exp_l != 0) & (exp_l != 0x7f800000)));
    r = reinterpret_cast<F>(bits_r & ((exp_r != 0) & (exp_r != 0x7f800000)));
    __builtin_memcpy(ring_left + i, &l, sizeof l);
    __builtin_memcpy(ring_right + i, &r, sizeof r);
    __builtin_memcpy(out_left + i, &l, sizeof l);
    __builtin_memcpy(out_right + i, &r, sizeof r);
    min_l = l < min_l ? l : min_l;
    max_l = l > max_l ? l : max_l;
    min_r = r < min_r ? r : min_r;
    max_r = r > max_r ? r : max_r;
  }
  const float e[4] = {lanes_min(fold_halves<false>(min_l)), lanes_max(fold_halves<true>(max_l)),
                      lanes_min(fold_halves<false>(min_r)), lanes_max(fold_halves<true>(max_r))};
  __builtin_memcpy(entry, e, sizeof e);
}

// A ring for the floor: both channels in one page-aligned allocation (channel c at c * capacity)
// and a table of four floats per 64 frames, every page touched before timing starts.
struct FloorRing {
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  static float* touched(std::size_t floats) {
    auto* p = static_cast<float*>(std::aligned_alloc(4096, floats * sizeof(float)));
    std::memset(p, 0, floats * sizeof(float));
    return p;
  }
  std::unique_ptr<float, Free> samples{touched(2 * kTwoMinutes)};
  std::unique_ptr<float, Free> table{touched(4 * (kTwoMinutes / 64))};
  std::size_t index = 0;
};

using FloorBlock = void (*)(FloorRing& ring, HostBuffers& io);

// The block in 64-frame runs (every block size here is a multiple of 64, as the ring's capacity
// is, so no run crosses the ring's end).
template <int W>
[[gnu::always_inline]] inline void floor_block(FloorRing& ring, HostBuffers& io) {
  float* const samples = ring.samples.get();
  float* const table = ring.table.get();
  for (std::size_t done = 0; done < io.frames(); done += 64) {
    const std::size_t at = ring.index;
    floor_run<W>(io.in(0) + done, io.in(1) + done, samples + at, samples + kTwoMinutes + at,
                 io.out(0) + done, io.out(1) + done, table + 4 * (at / 64));
    ring.index = at + 64 == kTwoMinutes ? 0 : at + 64;
  }
}

void floor_block_sse2(FloorRing& ring, HostBuffers& io) {
  floor_block<4>(ring, io);
}
[[gnu::target("avx2")]] void floor_block_avx2(FloorRing& ring, HostBuffers& io) {
  floor_block<8>(ring, io);
}

void BM_RecordFloor(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::int64_t blocks = kovra::bench::blocks_per_iteration(state.range(0));
  HostBuffers io(frames);
  FloorRing ring;
  const FloorBlock block = __builtin_cpu_supports("avx2") ? floor_block_avx2 : floor_block_sse2;
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      block(ring, io);
      benchmark::ClobberMemory();
    }
  }
  kovra::bench::set_per_block(state, blocks, state.range(0));
}
BENCHMARK(BM_RecordFloor)->RangeMultiplier(2)->Range(64, 8192);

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
  return kovra::bench::run_with_ratios(argc, argv,
                                       {{"BM_RecorderProcess", "BM_RecordFloor"},
                                        {"BM_RecorderProcess", "BM_PlainCopy"},
                                        {"BM_RecorderProcess", "BM_PlainCopyToRing"}});
}

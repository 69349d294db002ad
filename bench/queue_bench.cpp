#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/concurrency/mpmc_queue.hpp"

namespace {

// One push and one pop per iteration on an uncontended queue: the cost the audio thread pays
// per MIDI event or captured frame.
void BM_MpmcPushPop(benchmark::State& state) {
  kovra::MpmcQueue<std::uint64_t> q(256);
  std::uint64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(q.try_push(i++));
    benchmark::DoNotOptimize(q.try_pop());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MpmcPushPop);

// Each item pushed here is popped by a consumer thread: push+pop per item under contention.
void BM_MpmcPushPopAcrossThreads(benchmark::State& state) {
  kovra::MpmcQueue<std::uint64_t> q(1024);
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    while (!stop.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(q.try_pop());
  });
  std::uint64_t i = 0;
  for (auto _ : state) {
    while (!q.try_push(i)) {
    }
    ++i;
  }
  stop.store(true);
  consumer.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MpmcPushPopAcrossThreads)->UseRealTime();

}  // namespace

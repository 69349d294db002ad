#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "kovra-core/src/job_scope.hpp"
#include "kovra-core/src/task_channel.hpp"
#include "kovra-core/src/tasks.hpp"

namespace {

class FlagTask final : public kovra::Task {
 public:
  void run() override { done.store(true, std::memory_order_release); }
  std::atomic<bool> done{false};
};

// Submit one task and wait until a worker has run it: the pool's wake-up latency.
void BM_TaskPoolSubmitRun(benchmark::State& state) {
  kovra::TaskPoolHandle pool = kovra::task_pool_acquire();
  auto task = std::make_shared<FlagTask>();
  for (auto _ : state) {
    task->done.store(false, std::memory_order_relaxed);
    if (!kovra::task_pool_submit(task)) state.SkipWithError("submit refused");
    while (!task->done.load(std::memory_order_acquire)) {
    }
  }
}
BENCHMARK(BM_TaskPoolSubmitRun)->UseRealTime();

struct Request {
  kovra::JobToken token;
  std::uint64_t value = 0;
};

// Take a token and post a request, as the audio thread does once per block at most, while the
// channel's job drains on a worker.
void BM_ChannelPostFromAudioThread(benchmark::State& state) {
  auto scope = std::make_shared<kovra::JobScope>();
  std::atomic<std::uint64_t> handled{0};
  auto channel = kovra::TaskChannelHandle<Request>::create(
      [&handled](Request request) { handled.store(request.value, std::memory_order_relaxed); },
      true);
  std::uint64_t i = 0;
  for (auto _ : state) {
    if (auto token = kovra::job_token_take(scope)) channel->post(Request{std::move(*token), ++i});
  }
  kovra::TaskChannelList channels{channel};
  kovra::close_job_scope(*scope, &channels);
  state.counters["handled_share"] =
      static_cast<double>(handled.load()) / static_cast<double>(i == 0 ? 1 : i);
}
BENCHMARK(BM_ChannelPostFromAudioThread);

// Post one request and wait until its job has run.
void BM_ChannelPostRun(benchmark::State& state) {
  auto scope = std::make_shared<kovra::JobScope>();
  std::atomic<std::uint64_t> handled{0};
  auto channel = kovra::TaskChannelHandle<Request>::create(
      [&handled](Request request) { handled.store(request.value, std::memory_order_release); },
      true);
  std::uint64_t i = 0;
  for (auto _ : state) {
    ++i;
    if (auto token = kovra::job_token_take(scope)) channel->post(Request{std::move(*token), i});
    while (handled.load(std::memory_order_acquire) != i) {
    }
  }
  kovra::close_job_scope(*scope);
}
BENCHMARK(BM_ChannelPostRun)->UseRealTime();

}  // namespace

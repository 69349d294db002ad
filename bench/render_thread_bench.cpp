#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "kovra-gui-bridge/src/render_thread.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Notes when each paint starts; draws nothing.
class StampRenderer final : public kovra::gui::FrameRenderer {
 public:
  explicit StampRenderer(std::shared_ptr<std::atomic<std::int64_t>> stamp)
      : stamp_(std::move(stamp)) {}
  void resize(std::uint32_t, std::uint32_t) override {}
  void paint(const kovra::gui::PaintFrame&) override {
    stamp_->store(Clock::now().time_since_epoch().count(), std::memory_order_release);
  }
  std::chrono::nanoseconds last_acquire() const override { return {}; }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> stamp_;
};

// One hand-over: from submitting a finished frame (a few draw lists, as an editor frame has)
// to the render thread starting to paint it, the thread asleep in between.
void BM_RenderThreadHandOver(benchmark::State& state) {
  using namespace kovra::gui;
  auto stamp = std::make_shared<std::atomic<std::int64_t>>(0);
  RenderThreadStart start;
  start.width = 1040;
  start.height = 600;
  start.device_lost = std::make_shared<std::atomic<bool>>(false);
  start.factory = [stamp](const kovra::window::NativeWindow&, std::uint32_t, std::uint32_t,
                          std::shared_ptr<std::atomic<bool>>) {
    return std::make_unique<StampRenderer>(stamp);
  };
  RenderThreadHandle handle = spawn_render_thread(std::move(start));
  // Spins until the render thread leaves Starting, so that no timed iteration includes thread
  // start-up or creation of the renderer.
  while (handle.thread_state() == RenderState::Starting) {
  }
  for (auto _ : state) {
    PendingFrame pending;
    // The eight lists of 2000 vertices each are built before the clock is read at 664, so filling
    // them is never part of the measured hand-over.
    pending.frame.lists.resize(8);
    for (PaintList& list : pending.frame.lists) list.vertices.resize(2000);
    // The stamp is read before submitting; the loop below counts as painted only a value that
    // differs from this one.
    const std::int64_t before = stamp->load(std::memory_order_acquire);
    const auto submitted = Clock::now();
    submit_frame(handle, std::move(pending));
    std::int64_t painted = before;
    while ((painted = stamp->load(std::memory_order_acquire)) == before) {
    }
    // The raw tick count is turned back into a steady_clock time point. Its distance from the
    // submit time, in seconds, becomes this iteration's time, as UseManualTime requires.
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::time_point(Clock::duration(painted)) - submitted)
            .count());
  }
  shutdown_render_thread(handle);
}
BENCHMARK(BM_RenderThreadHandOver)->UseManualTime();

}  // namespace

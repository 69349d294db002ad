// ctest-labels: unit tsan
// The editor's render thread and the window handler that feeds it through its render-thread
// presenter, with a fake renderer whose creation, painting and release a test can hold, fail or
// make throw: the hand-over of frames and sizes, shutdown of a thread stalled in a paint or in
// releasing its renderer, recovery after a throwing paint, retried renderer creation, and the
// handler's skipping of frames that no thread can paint.
#include "kovra-gui-bridge/src/render_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kovra-gui-bridge/src/editor_window_handler.hpp"
#include "platform/window/modal_loop.hpp"
#include "tests/support/eventually.hpp"

namespace kovra::gui {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A latch that opens once.
class Gate {
 public:
  // The flag is set under the mutex and the notify comes after the lock is released. A waiter that
  // checks the predicate under the same mutex therefore either sees the flag or is woken.
  void open() {
    {
      std::lock_guard held(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // False when the limit ran out first.
  bool wait(std::chrono::milliseconds limit = 10s) {
    std::unique_lock held(m_);
    // The predicate form handles spurious wake-ups, and it returns the flag's value when the wait
    // ends.
    return cv_.wait_for(held, limit, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Normal paints at once. Block stalls inside paint until released or until 3 s have passed. Throw
// throws from paint before anything is recorded.
enum class PaintMode { Normal, Block, Throw };

// What the fake GPU does and what it saw, shared with its renderers (which run on the render
// thread and may outlive a test's handle when detached).
struct FakeGpu {
  // `m` guards every plain field below. The Gates have their own locks and are waited on without
  // holding `m`.
  std::mutex m;
  std::vector<std::string> lines;
  std::vector<PaintFrame> painted;
  int creates = 0;
  int failures_left = 0;  // creations that give no renderer first
  bool paint_running = false;
  PaintMode mode = PaintMode::Normal;
  // When set, only the renderer with serial 1 throws and later renderers paint normally, so a
  // rebuilt renderer can succeed.
  bool throw_only_first_renderer = false;
  bool block_release = false;  // releasing a renderer waits for the GPU (a stuck fence)
  Gate creation;               // opened by the test unless `hold_creation` is false
  bool hold_creation = false;
  Gate paint_release;
  Gate renderer_release;

  // The accessors take the lock because the render thread writes these fields while the test reads
  // them.
  void note(std::string line) {
    std::lock_guard held(m);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> seen() {
    std::lock_guard held(m);
    return lines;
  }
  int paints() {
    std::lock_guard held(m);
    return static_cast<int>(painted.size());
  }
  int creations() {
    std::lock_guard held(m);
    return creates;
  }
};

class FakeRenderer final : public FrameRenderer {
 public:
  // `serial` is the creation count at the moment this renderer was made. With failures_left = 2,
  // for example, the first real renderer gets serial 3.
  FakeRenderer(std::shared_ptr<FakeGpu> gpu, int serial) : gpu_(std::move(gpu)), serial_(serial) {}
  // block_release is read under the lock, but the wait happens outside it, so the test can still
  // take `m` during a stalled release. "released" is noted only after any wait is over.
  ~FakeRenderer() override {
    bool block = false;
    {
      std::lock_guard held(gpu_->m);
      block = gpu_->block_release;
    }
    if (block) gpu_->renderer_release.wait(3s);
    gpu_->note("released");
  }
  void resize(std::uint32_t w, std::uint32_t h) override {
    gpu_->note("resize " + std::to_string(w) + "x" + std::to_string(h));
  }
  // paint_running is set before the mode acts, so it stays true during a block and after a throw.
  // Tests read it to learn that a paint has begun.
  void paint(const PaintFrame& frame) override {
    PaintMode mode;
    {
      std::lock_guard held(gpu_->m);
      mode = gpu_->mode;
      if (gpu_->throw_only_first_renderer && serial_ > 1) mode = PaintMode::Normal;
      gpu_->paint_running = true;
    }
    if (mode == PaintMode::Throw) throw std::runtime_error("swap chain exploded");
    // A driver stall: presenting blocks for three seconds unless the test lets it go sooner.
    if (mode == PaintMode::Block) gpu_->paint_release.wait(3s);
    // The frame is recorded only after any stall, so paints() does not count a paint that is still
    // blocked.
    std::lock_guard held(gpu_->m);
    gpu_->paint_running = false;
    gpu_->painted.push_back(frame);
    gpu_->lines.push_back("paint");
  }
  std::chrono::nanoseconds last_acquire() const override { return {}; }

 private:
  std::shared_ptr<FakeGpu> gpu_;
  int serial_;
};

// The factory captures the shared FakeGpu, so the GPU outlives the test's handle while a detached
// thread still uses it. The creation wait happens before the lock is taken, so the test can read
// the state while creation is held. `creates` goes up on every try, including failed ones.
RendererFactory fake_factory(std::shared_ptr<FakeGpu> gpu) {
  return [gpu](const window::NativeWindow&, std::uint32_t w, std::uint32_t h,
               std::shared_ptr<std::atomic<bool>>) -> std::unique_ptr<FrameRenderer> {
    if (gpu->hold_creation) gpu->creation.wait();
    std::lock_guard held(gpu->m);
    ++gpu->creates;
    if (gpu->failures_left > 0) {
      --gpu->failures_left;
      return nullptr;
    }
    gpu->lines.push_back("create " + std::to_string(w) + "x" + std::to_string(h));
    return std::make_unique<FakeRenderer>(gpu, gpu->creates);
  };
}

// Adds one texture set per id in `set`, frees the ids in `freed`, and gives the frame one draw
// list with `vertices` vertices. The vertex count tells the frames apart.
PaintFrame frame_with(std::vector<TextureId> set, std::vector<TextureId> freed,
                      std::size_t vertices) {
  PaintFrame frame;
  for (TextureId id : set) frame.textures.set.push_back(TextureSet{id, true, 0, 0, 1, 1, {}});
  frame.textures.free = std::move(freed);
  frame.lists.emplace_back();
  frame.lists.back().vertices.resize(vertices);
  return frame;
}

std::vector<TextureId> set_ids(const PaintFrame& frame) {
  std::vector<TextureId> ids;
  for (const TextureSet& set : frame.textures.set) ids.push_back(set.id);
  return ids;
}

// The thread has finished its work (it may still be returning).
bool exited(const std::shared_ptr<RenderThreadShared>& shared) {
  std::lock_guard held(shared->lock);
  return shared->exited;
}

// Every spawned thread starts at 1040x600, which is the size the "create 1040x600" log lines show.
// The rig's own address serves only as a non-empty window handle, which the fake factory ignores.
struct ThreadRig {
  std::shared_ptr<FakeGpu> gpu = std::make_shared<FakeGpu>();
  std::shared_ptr<std::atomic<bool>> device_lost = std::make_shared<std::atomic<bool>>(false);
  RenderThreadOptions options;

  RenderThreadHandle spawn() {
    RenderThreadStart start;
    start.window.win32_window = this;
    start.width = 1040;
    start.height = 600;
    start.device_lost = device_lost;
    start.factory = fake_factory(gpu);
    start.options = options;
    return spawn_render_thread(std::move(start));
  }
};

// Creation is held, so both frames are queued before the thread can paint. The thread must paint
// once, with the newer frame's lists but with the texture changes of both frames merged in
// submission order: sets 1, 2 then 3, and frees 10 then 20.
TEST(RenderThread, FramesSubmittedBeforeTheThreadWakesPaintOnceWithEveryTextureChange) {
  ThreadRig rig;
  rig.gpu->hold_creation = true;
  RenderThreadHandle handle = rig.spawn();
  // Creation is still held at this point, so the handle reports Waiting and the thread reports
  // Starting.
  ASSERT_EQ(handle.state(), RenderThreadHandle::State::Waiting);
  submit_frame(handle, PendingFrame{frame_with({1, 2}, {10}, 3)});
  submit_frame(handle, PendingFrame{frame_with({3}, {20}, 5)});
  EXPECT_EQ(handle.thread_state(), RenderState::Starting);
  rig.gpu->creation.open();
  ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 1; }));
  shutdown_render_thread(handle);
  // The count is checked after shutdown, when the thread can no longer paint, so a count of 1 is
  // final.
  ASSERT_EQ(rig.gpu->paints(), 1) << "the older picture is never drawn";
  const PaintFrame& painted = rig.gpu->painted[0];
  EXPECT_EQ(set_ids(painted), (std::vector<TextureId>{1, 2, 3}));
  EXPECT_EQ(painted.textures.free, (std::vector<TextureId>{10, 20}));
  ASSERT_EQ(painted.lists.size(), 1u);
  EXPECT_EQ(painted.lists[0].vertices.size(), 5u) << "the newer frame's primitives";
}

// (The renderer keeps a size within its device's limits itself; the thread passes it on.)
TEST(RenderThread, SizesPostedWhileStartingApplyAfterwardsAndZeroSizesAreIgnored) {
  struct Case {
    std::uint32_t w, h;
    std::vector<std::string> expected;
  };
  // In every case the later post replaces 5000x5000. For 1200x700 that size is applied once after
  // creation and before the paint. For 0x600 and 800x0 the zero size is dropped and 5000x5000 is
  // gone too, so no resize appears at all.
  const Case cases[] = {
      {1200, 700, {"create 1040x600", "resize 1200x700", "paint", "released"}},
      {0, 600, {"create 1040x600", "paint", "released"}},
      {800, 0, {"create 1040x600", "paint", "released"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ThreadRig rig;
    rig.gpu->hold_creation = true;
    RenderThreadHandle handle = rig.spawn();
    post_resize(handle, 5000, 5000);  // overwritten by the newer request
    post_resize(handle, c.w, c.h);
    submit_frame(handle, PendingFrame{frame_with({}, {}, 1)});
    rig.gpu->creation.open();
    ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 1; }));
    shutdown_render_thread(handle);
    EXPECT_EQ(rig.gpu->seen(), c.expected);
  }
}

// The paint blocks for up to 3 s. Shutdown waits about one second (950 ms allows for timer slack),
// logs that the thread did not exit, detaches it and returns while the paint still runs, and the
// handle then reports NoThread.
TEST(RenderThread, ShutdownOfAStalledThreadReturnsAfterOneSecondAndLeavesItDetached) {
  ThreadRig rig;
  rig.gpu->mode = PaintMode::Block;
  RenderThreadHandle handle = rig.spawn();
  // The shared state is kept so the test can still watch the detached thread after the handle has
  // let it go.
  const auto shared = handle.shared();
  submit_frame(handle, PendingFrame{frame_with({}, {}, 1)});
  ASSERT_TRUE(eventually([&] {
    std::lock_guard held(rig.gpu->m);
    return rig.gpu->paint_running;
  }));
  testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  shutdown_render_thread(handle);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string log = testing::internal::GetCapturedStderr();
  {
    std::lock_guard held(rig.gpu->m);
    EXPECT_TRUE(rig.gpu->paint_running) << "shutdown returned while the paint still blocks";
  }
  EXPECT_GE(took, 950ms);
  EXPECT_NE(log.find("did not exit within one second"), std::string::npos) << log;
  EXPECT_EQ(handle.state(), RenderThreadHandle::State::NoThread);
  // The detached thread still finishes on its own and gives its renderer back.
  rig.gpu->paint_release.open();
  EXPECT_TRUE(eventually([&] { return exited(shared); }));
}

// Releasing the renderer waits for the GPU: a device whose work never finishes must not hold the
// window's thread longer than the exit wait either.
TEST(RenderThread, ShutdownWaitsForTheRendererToGoAtMostTheExitWait) {
  ThreadRig rig;
  RenderThreadHandle handle = rig.spawn();
  const auto shared = handle.shared();
  submit_frame(handle, PendingFrame{frame_with({}, {}, 1)});
  ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 1; }));
  {
    std::lock_guard held(rig.gpu->m);
    // block_release is set only after the first paint, so creation and painting run normally and
    // only the renderer's destruction stalls.
    rig.gpu->block_release = true;
  }
  testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  shutdown_render_thread(handle);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_GE(took, 950ms);
  // Returning before 2.5 s shows that shutdown did not wait out the renderer's own 3 s release
  // wait.
  EXPECT_LT(took, 2500ms) << "shutdown waited for the renderer's release";
  EXPECT_NE(log.find("did not exit within one second"), std::string::npos) << log;
  // The thread marks itself exited only after its renderer has been destroyed.
  EXPECT_FALSE(exited(shared)) << "the thread said it had finished before its renderer went";
  rig.gpu->renderer_release.open();
  EXPECT_TRUE(eventually([&] { return exited(shared); }));
  EXPECT_EQ(rig.gpu->seen().back(), "released");
}

// The thread catches the exception from paint, writes its message to stderr, ends in Failed and
// sets device_lost. Shutting down a thread that has already exited joins it at once and prints
// nothing.
TEST(RenderThread, AThrowingPaintFailsTheThreadAndFlagsADeviceLoss) {
  ThreadRig rig;
  rig.gpu->mode = PaintMode::Throw;
  RenderThreadHandle handle = rig.spawn();
  testing::internal::CaptureStderr();
  submit_frame(handle, PendingFrame{frame_with({}, {}, 1)});
  ASSERT_TRUE(eventually([&] { return exited(handle.shared()); }));
  EXPECT_EQ(handle.thread_state(), RenderState::Failed);
  EXPECT_TRUE(rig.device_lost->load());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("swap chain exploded"), std::string::npos) << log;
  // The thread is over: shutdown joins it without waiting out the second.
  testing::internal::CaptureStderr();
  shutdown_render_thread(handle);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// With 0 failures the first try succeeds. With 2 failures the third try succeeds. With 5 failures
// the thread gives up after its 3 attempts, reports Failed and logs "GPU initialisation failed".
// `creates` counts the tries.
TEST(RenderThread, RendererCreationIsRetriedBeforeTheThreadGivesUp) {
  struct Case {
    int failures;
    RenderState state;
    int creates;
  };
  // Three tries: a window still held by a detached thread's swap chain is free again soon.
  const Case cases[] = {
      {0, RenderState::Ready, 1}, {2, RenderState::Ready, 3}, {5, RenderState::Failed, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    ThreadRig rig;
    rig.gpu->failures_left = c.failures;
    rig.options.renderer_attempts = 3;
    rig.options.attempt_interval = 20ms;
    testing::internal::CaptureStderr();
    RenderThreadHandle handle = rig.spawn();
    // The 10 s limit easily covers three tries spaced 20 ms apart.
    ASSERT_TRUE(eventually([&] { return handle.thread_state() != RenderState::Starting; }, 10s));
    if (c.state == RenderState::Failed) {
      ASSERT_TRUE(eventually([&] { return exited(handle.shared()); }));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(handle.thread_state(), c.state);
    EXPECT_EQ(rig.gpu->creations(), c.creates);
    EXPECT_EQ(log.find("GPU initialisation failed") != std::string::npos,
              c.state == RenderState::Failed)
        << log;
  }
}

// Every creation fails and the thread waits 10 s between tries. Shutdown must cut that wait short,
// join the thread without the one-second stall message, and allow no further creation attempt.
TEST(RenderThread, ShutdownEndsTheRetriesAtOnce) {
  ThreadRig rig;
  rig.gpu->failures_left = 100;
  rig.options.renderer_attempts = 5;
  rig.options.attempt_interval = 10s;
  RenderThreadHandle handle = rig.spawn();
  ASSERT_TRUE(eventually([&] { return rig.gpu->creations() == 1; }));
  testing::internal::CaptureStderr();
  shutdown_render_thread(handle);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "joined, no stall, no failure told";
  EXPECT_EQ(rig.gpu->creations(), 1);
}

// The editor window handler with its render-thread presenter (FrameDriver::RenderThread).

struct FakeClock final : EditorClock {
  // The clock starts at a fixed 1000 s and only the test moves it forward, so frame timing does
  // not depend on the real clock.
  Instant t{std::chrono::seconds(1000)};
  Instant now() const override { return t; }
};

struct FakeWindow final : window::Window {
  bool visible = true;
  std::vector<EditorSize> resizes;
  std::vector<double> scales;
  window::NativeWindow native() const override {
    window::NativeWindow n;
    // The window hands out its own address as the native handle, which needs the const_cast inside
    // a const method.
    n.win32_window = const_cast<FakeWindow*>(this);
    return n;
  }
  double scale() const override { return 1.0; }
  // Records each size the handler asks the window to take.
  void resize(double w, double h) override {
    resizes.push_back({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
  }
  void set_scale(double s) override { scales.push_back(s); }
  bool shown() const override { return visible; }
};

// Runs no interface at all. It counts passes and the events they received, and returns a 4-vertex
// frame so a painted frame can be matched to a pass.
struct CountingGui final : FrameGui {
  CountingGui(std::function<void()>& hook, int& counter) : during_pass(hook), passes(counter) {}
  Result<PaintFrame> run_pass(FrameInput input, const std::function<void(GuiContext&)>&) override {
    ++passes;
    events_taken += input.events.size();
    // The hook lets a test run code in the middle of a pass, for example calling on_frame again
    // from inside it.
    if (during_pass) during_pass();
    return frame_with({}, {}, 4);
  }
  // This GUI never asks for a redraw itself.
  bool wants_redraw() const override { return false; }
  std::size_t events_taken = 0;
  // The hook is a reference to the backend's own function, so a test that sets it after build
  // still reaches the GUI that is live.
  std::function<void()>& during_pass;
  int& passes;  // of every context the handler made
};

// create_gui points `gui` at the newest GUI the handler made, while `passes` adds up over every
// GUI made.
struct FakeBackend final : FrameBackend {
  explicit FakeBackend(std::shared_ptr<FakeGpu> g)
      : gpu(std::move(g)), factory(fake_factory(gpu)) {}
  std::unique_ptr<FrameRenderer> create_renderer(const window::NativeWindow& w, std::uint32_t pw,
                                                 std::uint32_t ph,
                                                 std::shared_ptr<std::atomic<bool>> lost) override {
    return factory(w, pw, ph, std::move(lost));
  }
  std::unique_ptr<FrameGui> create_gui(const EditorTheme&, std::span<const std::uint8_t>) override {
    auto made = std::make_unique<CountingGui>(during_pass, passes);
    // The handler owns the GUI; this pointer is valid only while that GUI lives.
    gui = made.get();
    return made;
  }
  std::shared_ptr<FakeGpu> gpu;
  RendererFactory factory;
  CountingGui* gui = nullptr;
  std::function<void()> during_pass;
  int passes = 0;
};

// `polls` counts calls to get_normalized, which the tests use to see whether a frame started. The
// callback returns 0.5, the same value the cache holds for parameter 0.
struct DriverRig {
  std::shared_ptr<FakeGpu> gpu = std::make_shared<FakeGpu>();
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(gpu);
  FakeClock clock;
  FakeWindow window;
  int polls = 0;
  WindowHandlerInputs inputs;
  RenderThreadOptions options;
  std::unique_ptr<EditorWindowHandler> handler;

  DriverRig() {
    auto callbacks = std::make_shared<HostCallbacks>();
    callbacks->get_normalized = [this](std::uint32_t) {
      ++polls;
      return 0.5;
    };
    inputs.context.callbacks = callbacks;
    inputs.size = {1040, 600};
    inputs.min_size = {820, 473};
    inputs.max_size = {1920, 1280};
    inputs.ui = std::make_shared<PoisonMutex<std::unique_ptr<EditorUi>>>();
    inputs.size_cell = std::make_shared<std::atomic<std::uint64_t>>(0);
    inputs.scale_cell = std::make_shared<std::atomic<double>>(1.0);
    inputs.device_lost = std::make_shared<std::atomic<bool>>(false);
    inputs.param_ids = {0};
    inputs.param_cache = {0.5};
    // Two attempts 10 ms apart keep the cases where creation fails short.
    options.attempt_interval = 10ms;
    options.renderer_attempts = 2;
  }
  ~DriverRig() {
    gpu->creation.open();  // a thread still starting is let go before it is shut down
    // The handler is shut down after the creation gate is open, while the window, clock and
    // backend it refers to still exist.
    handler.reset();
  }
  EditorWindowHandler& build() {
    handler = std::make_unique<EditorWindowHandler>(inputs, window, backend, clock,
                                                    FrameDriver::RenderThread, options);
    return *handler;
  }
  int passes() const { return backend->passes; }
  // One tick 15 ms after the previous; true when it ran a GUI pass.
  bool frame() {
    // Each tick moves the fake clock forward by 15 ms.
    clock.t += 15ms;
    const int before = passes();
    handler->on_frame(window);
    return passes() != before;
  }
  bool ready() {
    // Waits until the render thread itself reports Ready.
    return eventually(
        [&] { return handler->render_thread().thread_state() == RenderState::Ready; });
  }
  // Sends four window events: a pointer move, a left press, a left release and one dropped file.
  void traffic() {
    handler->editor_on_event(window, window::PointerMoved{{10, 5}, {}});
    handler->editor_on_event(window, window::ButtonPressed{window::MouseButton::Left, {}});
    handler->editor_on_event(window, window::ButtonReleased{window::MouseButton::Left, {}});
    handler->editor_on_event(window, window::DragDropped{{1, 1}, {"/tmp/a.wav"}});
  }
};

// No pass runs while the thread is starting. The first frame after Ready runs one, the handle
// moves to ReadySeen, and the thread paints the 4-vertex frame. The next frame, with nothing
// changed, runs no pass.
TEST(RenderThreadDriver, FramesWaitForTheThreadAndTheFirstAfterItIsReadyDraws) {
  DriverRig rig;
  rig.gpu->hold_creation = true;
  rig.build();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(rig.frame()) << "no pass while the thread starts";
  rig.gpu->creation.open();
  ASSERT_TRUE(rig.ready());
  EXPECT_TRUE(rig.frame());
  EXPECT_EQ(rig.handler->render_thread().state(), RenderThreadHandle::State::ReadySeen);
  ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 1; }));
  EXPECT_EQ(rig.gpu->painted[0].lists[0].vertices.size(), 4u);
  EXPECT_FALSE(rig.frame()) << "nothing changed";
}

// For each reason a pass cannot run (thread starting, failed, or window hidden), 300 frames of
// traffic must leave the pending events and dropped files empty after every frame. The input is
// dropped instead of piling up.
TEST(RenderThreadDriver, InputStaysBoundedWhileNoPassRuns) {
  enum class Why { Starting, Failed, Hidden };
  for (Why why : {Why::Starting, Why::Failed, Why::Hidden}) {
    SCOPED_TRACE(static_cast<int>(why));
    DriverRig rig;
    rig.gpu->hold_creation = why == Why::Starting;
    if (why == Why::Failed) rig.gpu->failures_left = 100;
    rig.window.visible = why != Why::Hidden;
    rig.build();
    if (why == Why::Failed) {
      ASSERT_TRUE(eventually(
          [&] { return rig.handler->render_thread().thread_state() == RenderState::Failed; }));
    }
    for (int i = 0; i < 300; ++i) {
      rig.traffic();
      EXPECT_FALSE(rig.frame());
      ASSERT_TRUE(rig.handler->pending_events().empty()) << "at frame " << i;
      ASSERT_TRUE(rig.handler->dropped_files().empty()) << "at frame " << i;
    }
  }
}

TEST(RenderThreadDriver, AHiddenOrMinimisedEditorIsNotPolledAndDrawsWhenShownAgain) {
  DriverRig rig;
  rig.build();
  ASSERT_TRUE(rig.ready());
  EXPECT_TRUE(rig.frame());
  EXPECT_FALSE(rig.frame());
  rig.window.visible = false;
  const int polls = rig.polls;
  for (int i = 0; i < 10; ++i) {
    rig.traffic();
    EXPECT_FALSE(rig.frame());
  }
  // A hidden window does not start frames, so the parameter callback is never called.
  EXPECT_EQ(rig.polls, polls) << "no parameter polling while hidden";
  rig.window.visible = true;
  EXPECT_TRUE(rig.frame()) << "the restored window is drawn anew";
  // `gui` is the current GUI; its first pass after the window is shown again took none of the
  // traffic sent while the window was hidden.
  EXPECT_EQ(rig.backend->gui->events_taken, 0u) << "input of the hidden time was dropped";
}

// The hook calls on_frame again from inside a pass, as a modal loop would. The nested call must
// run no pass: nested_passes starts at -1, so reading 0 also proves the hook ran. The skipped tick
// is made up on the next frame.
TEST(RenderThreadDriver, TicksDuringAFrameOrAModalLoopAreSkippedAndRedrawnAfter) {
  DriverRig rig;
  rig.build();
  ASSERT_TRUE(rig.ready());
  int nested_passes = -1;
  rig.backend->during_pass = [&] {
    // A modal loop inside the pass (a drag-out) pumps messages, and the frame timer ticks.
    const int before = rig.passes();
    rig.handler->on_frame(rig.window);
    nested_passes = rig.passes() - before;
  };
  EXPECT_TRUE(rig.frame());
  EXPECT_EQ(nested_passes, 0);
  rig.backend->during_pass = nullptr;
  EXPECT_TRUE(rig.frame()) << "the skipped tick is made up for";
  EXPECT_FALSE(rig.frame());

  const int polls = rig.polls;
  {
    // While the scope is alive, a frame does not start (polls stay the same), but input is kept
    // and handed to the first pass after the scope ends.
    window::ModalLoopScope modal;
    rig.traffic();
    EXPECT_FALSE(rig.frame());
    EXPECT_EQ(rig.polls, polls) << "the frame did not start";
  }
  EXPECT_TRUE(rig.frame());
  EXPECT_EQ(rig.backend->gui->events_taken, 4u) << "input of the modal loop is kept";
}

TEST(RenderThreadDriver, AWrittenSizeIsAppliedOnTheFrameThatSeesIt) {
  DriverRig rig;
  rig.build();
  ASSERT_TRUE(rig.ready());
  EXPECT_TRUE(rig.frame());
  ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 1; }));
  // A size with a zero half is ignored: no resize reaches the window or the thread.
  rig.inputs.size_cell->store(pack_size(0, 600));
  EXPECT_FALSE(rig.frame());
  EXPECT_TRUE(rig.window.resizes.empty()) << "a zero half is no size";
  // 1920x1280 is within the maximum size. It is applied to the handler and the window on the frame
  // that reads it, with no pass; the next frame runs a pass, and the thread resizes before its
  // second paint.
  rig.inputs.size_cell->store(pack_size(1920, 1280));
  EXPECT_FALSE(rig.frame()) << "the size frame ends without a pass";
  EXPECT_EQ(rig.handler->size(), (EditorSize{1920, 1280}));
  EXPECT_EQ(rig.window.resizes, (std::vector<EditorSize>{{1920, 1280}}));
  EXPECT_TRUE(rig.frame()) << "no hold after a resize";
  ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 2; }));
  const auto lines = rig.gpu->seen();
  EXPECT_EQ(lines,
            (std::vector<std::string>{"create 1040x600", "paint", "resize 1920x1280", "paint"}));
}

// The window's own size, out of the aspect ratio: the window is brought to the fitted size, and
// the thread draws at that size, not at the one the window had.
TEST(RenderThreadDriver, AWindowOutsideTheAspectRatioIsDrawnAtTheFittedSize) {
  DriverRig rig;
  // With a ratio of 1040:600, the window's 1800x900 is fitted by keeping the height of 900: the
  // width becomes 900 × 1040 / 600 = 1560, which is below 1800.
  rig.inputs.aspect_ratio = EditorSize{1040, 600};
  rig.build();
  ASSERT_TRUE(rig.ready());
  EXPECT_TRUE(rig.frame());
  ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 1; }));
  rig.handler->editor_on_event(rig.window, window::WindowResized{0, 0, 1800, 900, 1.0});
  EXPECT_FALSE(rig.frame());
  EXPECT_EQ(rig.handler->size(), (EditorSize{1560, 900}));
  EXPECT_EQ(rig.window.resizes, (std::vector<EditorSize>{{1560, 900}}));
  EXPECT_TRUE(rig.frame());
  ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 2; }));
  EXPECT_EQ(rig.gpu->seen(),
            (std::vector<std::string>{"create 1040x600", "paint", "resize 1560x900", "paint"}));
}

// A scale set for an editor whose scale is fixed is given to the window; one the window itself
// gave is not given back.
TEST(RenderThreadDriver, OnlyAFixedEditorScaleIsGivenToTheWindow) {
  // A scale of 1.5 makes the handler's scale 1.5, and the thread resizes to 1040 × 1.5 by 600 ×
  // 1.5 = 1560x900. The window's set_scale is called only when the editor's scale is fixed.
  for (const bool fixed : {true, false}) {
    SCOPED_TRACE(fixed);
    DriverRig rig;
    rig.inputs.scale_fixed = fixed;
    rig.build();
    ASSERT_TRUE(rig.ready());
    EXPECT_TRUE(rig.frame());
    ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 1; }));  // a newer frame replaces it
    rig.inputs.scale_cell->store(1.5);
    EXPECT_TRUE(rig.frame());
    EXPECT_EQ(rig.handler->scale(), 1.5f);
    EXPECT_EQ(rig.window.scales, fixed ? std::vector<double>{1.5} : std::vector<double>{});
    ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 2; }));
    EXPECT_EQ(rig.gpu->seen()[2], "resize 1560x900");
  }
}

// The first renderer throws on its first paint, which sets device_lost and leaves the thread
// Failed. The next frame starts a new thread without a pass and logs the recovery. The second
// renderer (serial 2) paints normally, so two creations give exactly one recorded paint.
TEST(RenderThreadDriver, AfterAThrowingPaintTheNextFrameStartsANewThread) {
  DriverRig rig;
  rig.gpu->mode = PaintMode::Throw;
  rig.gpu->throw_only_first_renderer = true;
  rig.build();
  ASSERT_TRUE(rig.ready());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(rig.frame());
  ASSERT_TRUE(eventually([&] { return rig.inputs.device_lost->load(); }));
  EXPECT_EQ(rig.handler->render_thread().thread_state(), RenderState::Failed);
  EXPECT_FALSE(rig.frame()) << "the rebuild frame draws nothing";
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("device-loss recovery rebuilt the renderer"), std::string::npos) << log;
  ASSERT_TRUE(rig.ready());
  EXPECT_EQ(rig.gpu->creations(), 2);
  EXPECT_TRUE(rig.frame());
  ASSERT_TRUE(eventually([&] { return rig.gpu->paints() == 1; }));
}

}  // namespace
}  // namespace kovra::gui

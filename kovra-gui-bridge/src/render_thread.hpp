// The editor's render thread: all GPU work of one editor window on a thread of its own, so that
// a present that blocks never holds up the window's messages. The window handler's render-thread
// presenter (frame_presenter) hands it finished frames and new physical sizes through a shared
// record; the thread makes its renderer, paints the newest frame and applies the newest size.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kovra-gui-bridge/src/frame_backend.hpp"
#include "kovra-gui-bridge/src/paint_data.hpp"
#include "platform/concurrency/word_wait.hpp"
#include "platform/window/window.hpp"

namespace kovra::gui {

enum class RenderState : std::uint8_t { Starting = 0, Ready = 1, Failed = 2 };

// A finished frame waiting to be painted: its texture changes (applied in order) and the
// picture itself.
struct PendingFrame {
  PaintFrame frame;
};

// Folds `newer` into a frame the thread has not taken yet: the texture changes of both are kept
// in order, and only the newer picture will be drawn.
void merge_pending(PendingFrame& pending, PendingFrame&& newer);

struct RenderThreadShared {
  explicit RenderThreadShared(const WordWaiter& w) : waiter(w) {}

  std::mutex lock;
  std::optional<PendingFrame> pending_frame;  // lock
  bool resize_requested = false;              // lock
  std::uint32_t resize_width = 0;             // lock
  std::uint32_t resize_height = 0;            // lock
  bool exit_requested = false;                // lock
  bool exited = false;                        // lock
  // Bumped after every hand-over, then every waiter is woken.
  std::atomic<std::uint32_t> wake_word{0};
  std::atomic<RenderState> state{RenderState::Starting};
  const WordWaiter& waiter;

  void bump() {
    wake_word.fetch_add(1, std::memory_order_acq_rel);
    waiter.wake_all(wake_word);
  }
};

// Makes the thread's renderer for the window at a physical size; none when it cannot. Called on
// the render thread.
using RendererFactory = std::function<std::unique_ptr<FrameRenderer>(
    const window::NativeWindow& window, std::uint32_t width, std::uint32_t height,
    std::shared_ptr<std::atomic<bool>> device_lost)>;

struct RenderThreadOptions {
  // A window whose previous render thread was detached may still be held by that thread's
  // swap chain for a while: a renderer is tried this many times, this far apart.
  int renderer_attempts = 5;
  std::chrono::milliseconds attempt_interval{500};
  // How long shutting down waits for the thread before leaving it detached.
  std::chrono::milliseconds exit_wait{1000};
  const WordWaiter* waiter = nullptr;  // none: the system's
};

struct RenderThreadStart {
  window::NativeWindow window;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<std::atomic<bool>> device_lost;
  RendererFactory factory;
  RenderThreadOptions options;
};

class RenderThreadHandle {
 public:
  enum class State : std::uint8_t { Waiting = 0, ReadySeen = 1, NoThread = 2 };

  RenderThreadHandle() = default;  // NoThread
  RenderThreadHandle(std::shared_ptr<RenderThreadShared> shared, std::thread thread,
                     std::chrono::milliseconds exit_wait);
  RenderThreadHandle(RenderThreadHandle&& other) noexcept;
  RenderThreadHandle& operator=(RenderThreadHandle&& other) noexcept;
  RenderThreadHandle(const RenderThreadHandle&) = delete;
  RenderThreadHandle& operator=(const RenderThreadHandle&) = delete;
  ~RenderThreadHandle();

  State state() const { return state_; }
  void set_state(State state) { state_ = state; }
  // The thread's own state; Failed when there is no thread.
  RenderState thread_state() const;
  const std::shared_ptr<RenderThreadShared>& shared() const { return shared_; }

 private:
  friend void shutdown_render_thread(RenderThreadHandle& handle);

  std::shared_ptr<RenderThreadShared> shared_;
  std::thread thread_;
  std::chrono::milliseconds exit_wait_{1000};
  State state_ = State::NoThread;
};

RenderThreadHandle spawn_render_thread(RenderThreadStart start);
void render_thread_main(std::shared_ptr<RenderThreadShared> shared, RenderThreadStart start);
void post_resize(RenderThreadHandle& handle, std::uint32_t width, std::uint32_t height);
void submit_frame(RenderThreadHandle& handle, PendingFrame frame);
// Asks the thread to finish and waits for it, at most the handle's exit wait; a thread that
// does not finish by then is detached. The handle has no thread afterwards. Also done when a
// handle is dropped.
void shutdown_render_thread(RenderThreadHandle& handle);

}  // namespace kovra::gui

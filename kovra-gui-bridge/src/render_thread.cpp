/*
 * Runs one window's renderer on a thread of its own; the owning thread hands it frames, sizes and
 * an exit request through RenderThreadShared. Each hand-over changes fields under the lock and
 * then bumps the wake word, which wakes any sleeper that read the old word. The thread makes its
 * renderer with retries, publishes Ready or Failed, and then loops taking the newest size and
 * frame until it is asked to exit. It always ends through finish(). Shutdown sets exit_requested,
 * waits up to exit_wait for exited, and then joins the thread or detaches it.
 */
#include "kovra-gui-bridge/src/render_thread.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "platform/concurrency/thread_name.hpp"
#include "platform/process/log.hpp"

namespace kovra::gui {
namespace {

constexpr const char* kRenderLogTarget = "kovra_gui::render_thread";
constexpr const char* kThreadName = "kovra-render";

using Clock = std::chrono::steady_clock;

template <typename T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  // An empty target simply takes the source's buffer, so no elements are moved one by one.
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Waits with `held` locked on entry and exit (released while asleep) until `done` holds or the
// deadline passes; returns `done`. A hand-over between reading the word and sleeping changes
// the word, so it is never slept through.
template <typename Done>
bool wait_until(RenderThreadShared& shared, std::unique_lock<std::mutex>& held,
                Clock::time_point deadline, Done done) {
  // done() is checked with the lock held on every round. A wake-up caused by some unrelated bump
  // just loops, and the timeout is recomputed from the fixed deadline each time.
  while (!done()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const std::uint32_t seen = shared.wake_word.load(std::memory_order_acquire);
    held.unlock();
    shared.waiter.wait(shared.wake_word, seen, deadline - now);
    held.lock();
  }
  return true;
}

// Marks the thread's work as over and tells whoever waits for it.
void finish(RenderThreadShared& shared) {
  {
    std::lock_guard held(shared.lock);
    shared.exited = true;
  }
  // The bump comes after the lock is released, so a woken waiter can take the lock at once and see
  // exited set.
  shared.bump();
}

std::string exception_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Tries the factory until it gives a renderer, pausing between tries; gives up after the last
// try or when the owner asks the thread to finish.
std::unique_ptr<FrameRenderer> create_renderer(RenderThreadShared& shared,
                                               const RenderThreadStart& start,
                                               std::string& failure) {
  // Options of zero or fewer attempts still give one try.
  const int attempts = std::max(start.options.renderer_attempts, 1);
  for (int attempt = 1;; ++attempt) {
    try {
      if (auto renderer =
              start.factory(start.window, start.width, start.height, start.device_lost)) {
        return renderer;
      }
      // A null result and an exception both count as a failed try. failure keeps only the latest
      // reason.
      failure = "no renderer for the window";
    } catch (...) {
      failure = exception_text(std::current_exception());
    }
    // No pause follows the last try. With 5 attempts 500 ms apart there are at most 4 pauses,
    // about 2 s plus the factory's own time.
    if (attempt >= attempts) return nullptr;
    std::unique_lock held(shared.lock);
    // The pause ends early, and returns true, only when the owner asks the thread to exit during
    // it.
    if (wait_until(shared, held, Clock::now() + start.options.attempt_interval,
                   [&] { return shared.exit_requested; })) {
      return nullptr;
    }
  }
}

struct Work {
  bool exit = false;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> resize;
  std::optional<PendingFrame> frame;
};

Work next_work(RenderThreadShared& shared) {
  std::unique_lock held(shared.lock);
  Work work;
  for (;;) {
    // Exit is checked before pending work, so a frame that is still waiting is dropped when
    // shutdown has begun.
    if (shared.exit_requested) {
      work.exit = true;
      return work;
    }
    if (shared.resize_requested || shared.pending_frame) break;
    const std::uint32_t seen = shared.wake_word.load(std::memory_order_acquire);
    held.unlock();
    shared.waiter.wait(shared.wake_word, seen, std::nullopt);
    held.lock();
  }
  // post_resize overwrites the size, so only the newest one is applied. exchange clears the flag
  // within the same lock.
  if (std::exchange(shared.resize_requested, false)) {
    work.resize = std::pair{shared.resize_width, shared.resize_height};
  }
  // The frame is taken even when only a resize woke the thread; it is then nullopt.
  work.frame = std::exchange(shared.pending_frame, std::nullopt);
  return work;
}

// Sizes go to the renderer as they come: it keeps them within its device's limits itself.
void serve(RenderThreadShared& shared, FrameRenderer& renderer) {
  for (;;) {
    Work work = next_work(shared);
    if (work.exit) return;
    // A request with a zero dimension is dropped, and the renderer keeps its previous size.
    if (work.resize && work.resize->first != 0 && work.resize->second != 0) {
      renderer.resize(work.resize->first, work.resize->second);
    }
    // The resize is applied first so that a frame taken together with it is drawn at the new size.
    if (work.frame) renderer.paint(work.frame->frame);
  }
}

}  // namespace

void merge_pending(PendingFrame& pending, PendingFrame&& newer) {
  // Older texture changes come first, then the newer ones. For example, pending set [A] merged
  // with newer set [B] gives [A, B], while the lists, scale and other picture fields come only
  // from newer.
  TextureChanges textures = std::move(pending.frame.textures);
  append(textures.set, std::move(newer.frame.textures.set));
  append(textures.free, std::move(newer.frame.textures.free));
  pending.frame = std::move(newer.frame);
  pending.frame.textures = std::move(textures);
}

RenderThreadHandle::RenderThreadHandle(std::shared_ptr<RenderThreadShared> shared,
                                       std::thread thread, std::chrono::milliseconds exit_wait)
    : shared_(std::move(shared)),
      thread_(std::move(thread)),
      exit_wait_(exit_wait),
      state_(State::Waiting) {}

// The moved-from handle becomes NoThread, so its destructor returns at once.
RenderThreadHandle::RenderThreadHandle(RenderThreadHandle&& other) noexcept
    : shared_(std::move(other.shared_)),
      thread_(std::move(other.thread_)),
      exit_wait_(other.exit_wait_),
      state_(std::exchange(other.state_, State::NoThread)) {}

RenderThreadHandle& RenderThreadHandle::operator=(RenderThreadHandle&& other) noexcept {
  if (this != &other) {
    // Any thread this handle already owned is stopped before it takes over the other's.
    shutdown_render_thread(*this);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
    exit_wait_ = other.exit_wait_;
    state_ = std::exchange(other.state_, State::NoThread);
  }
  return *this;
}

RenderThreadHandle::~RenderThreadHandle() {
  shutdown_render_thread(*this);
}

RenderState RenderThreadHandle::thread_state() const {
  if (state_ == State::NoThread || !shared_) return RenderState::Failed;
  return shared_->state.load(std::memory_order_acquire);
}

RenderThreadHandle spawn_render_thread(RenderThreadStart start) {
  // The shared record keeps a reference to this waiter, so a waiter given in the options must
  // outlive the thread, even a detached one.
  const WordWaiter& waiter =
      start.options.waiter != nullptr ? *start.options.waiter : system_word_waiter();
  auto shared = std::make_shared<RenderThreadShared>(waiter);
  const auto exit_wait = start.options.exit_wait;
  try {
    // The thread holds its own copy of shared, so the record lives as long as either side does.
    std::thread thread(render_thread_main, shared, std::move(start));
    return RenderThreadHandle(std::move(shared), std::move(thread), exit_wait);
  } catch (const std::system_error& e) {
    log_error(kRenderLogTarget, std::string("the render thread could not be started: ") + e.what());
    return RenderThreadHandle();
  }
}

void render_thread_main(std::shared_ptr<RenderThreadShared> shared, RenderThreadStart start) {
  // A failure to name the thread is ignored.
  static_cast<void>(set_current_thread_name(kThreadName));
  std::string failure;
  std::unique_ptr<FrameRenderer> renderer = create_renderer(*shared, start, failure);
  if (!renderer) {
    shared->state.store(RenderState::Failed, std::memory_order_release);
    bool leaving = false;
    {
      std::lock_guard held(shared->lock);
      // When the owner is already shutting down, retries end early and no error is logged.
      leaving = shared->exit_requested;
    }
    if (!leaving) {
      log_error(kRenderLogTarget,
                "GPU initialisation failed (" + failure + "); the editor stays blank");
    }
    finish(*shared);
    return;
  }
  shared->state.store(RenderState::Ready, std::memory_order_release);
  try {
    serve(*shared, *renderer);
  } catch (...) {
    const std::string what = exception_text(std::current_exception());
    // An exception from resize or paint is treated as a device loss, so the owner can rebuild.
    if (start.device_lost) start.device_lost->store(true, std::memory_order_release);
    shared->state.store(RenderState::Failed, std::memory_order_release);
    log_error(kRenderLogTarget,
              "the render thread panicked (" + what + "); a device loss was flagged for rebuild");
  }
  // The renderer goes before the thread says it has finished: dropping it waits for the GPU
  // (within the device's own limit), and whoever waits for the thread waits only so long.
  try {
    renderer.reset();
  } catch (...) {
    // Nothing may reach std::terminate from a worker thread; the thread is done either way.
  }
  finish(*shared);
}

void post_resize(RenderThreadHandle& handle, std::uint32_t width, std::uint32_t height) {
  const auto& shared = handle.shared();
  if (!shared) return;
  {
    std::lock_guard held(shared->lock);
    // A newer size overwrites one the thread has not read yet.
    shared->resize_requested = true;
    shared->resize_width = width;
    shared->resize_height = height;
  }
  shared->bump();
}

void submit_frame(RenderThreadHandle& handle, PendingFrame frame) {
  const auto& shared = handle.shared();
  if (!shared) return;
  {
    std::lock_guard held(shared->lock);
    // A frame the thread has not taken yet is merged rather than replaced, so its texture changes
    // are not lost.
    if (shared->pending_frame) {
      merge_pending(*shared->pending_frame, std::move(frame));
    } else {
      shared->pending_frame = std::move(frame);
    }
  }
  shared->bump();
}

void shutdown_render_thread(RenderThreadHandle& handle) {
  // The handle is emptied first, so a second call or the destructor returns at once.
  auto shared = std::move(handle.shared_);
  const auto state = std::exchange(handle.state_, RenderThreadHandle::State::NoThread);
  std::thread thread = std::move(handle.thread_);
  if (state == RenderThreadHandle::State::NoThread || !shared) return;
  bool exited = false;
  {
    std::unique_lock held(shared->lock);
    shared->exit_requested = true;
    shared->bump();
    exited =
        wait_until(*shared, held, Clock::now() + handle.exit_wait_, [&] { return shared->exited; });
  }
  // A handle whose thread was already moved out has nothing to join or detach.
  if (!thread.joinable()) return;
  if (exited) {
    thread.join();
    return;
  }
  log_warning(kRenderLogTarget,
              "the render thread did not exit within one second (a driver stall is suspected) "
              "and is left detached");
  // The detached thread still holds its own reference to shared, so the record stays alive until
  // the thread ends.
  thread.detach();
}

}  // namespace kovra::gui

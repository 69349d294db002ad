#include "kovra-gui-bridge/src/frame_presenter.hpp"

#include <utility>

#include "kovra-gui-bridge/src/editor_window_handler.hpp"
#include "platform/process/log.hpp"

namespace kovra::gui {
namespace {

// Paints on the window's thread with a renderer made there; none when it could not be made (the
// editor then stays blank: only a made renderer's device can report a loss that rebuilds it).
class DirectPresenter final : public FramePresenter {
 public:
  explicit DirectPresenter(std::unique_ptr<FrameRenderer> renderer)
      : renderer_(std::move(renderer)) {}
  bool blocks_window_thread() const override { return true; }
  bool can_paint() const override { return renderer_ != nullptr; }
  void resize(std::uint32_t width, std::uint32_t height) override {
    if (renderer_) renderer_->resize(width, height);
  }
  void present(PaintFrame frame) override {
    if (renderer_) renderer_->paint(frame);
  }
  std::chrono::nanoseconds last_acquire() const override {
    return renderer_ ? renderer_->last_acquire() : std::chrono::nanoseconds{0};
  }

 private:
  std::unique_ptr<FrameRenderer> renderer_;
};

// Hands frames and sizes to the editor's render thread, which makes its renderer itself. Sizes
// there apply to the newest request only, so nothing on the window's thread waits for them.
class RenderThreadPresenter final : public FramePresenter {
 public:
  explicit RenderThreadPresenter(RenderThreadHandle thread) : thread_(std::move(thread)) {}
  bool blocks_window_thread() const override { return false; }
  bool newly_ready() override {
    if (thread_.state() != RenderThreadHandle::State::Waiting ||
        thread_.thread_state() != RenderState::Ready) {
      return false;
    }
    thread_.set_state(RenderThreadHandle::State::ReadySeen);
    log_info(kEditorLogTarget, "GPU initialisation completed; the render thread is ready");
    return true;
  }
  bool can_paint() const override {
    return thread_.state() != RenderThreadHandle::State::NoThread &&
           thread_.thread_state() == RenderState::Ready;
  }
  void resize(std::uint32_t width, std::uint32_t height) override {
    post_resize(thread_, width, height);
  }
  void present(PaintFrame frame) override { submit_frame(thread_, PendingFrame{std::move(frame)}); }
  const RenderThreadHandle* render_thread() const override { return &thread_; }

 private:
  RenderThreadHandle thread_;
};

bool has_native_handle(const window::NativeWindow& native) {
  return native.win32_window != nullptr || native.x11_window != 0;
}

RenderThreadHandle start_render_thread(std::shared_ptr<FrameBackend> backend,
                                       PresenterTarget target, const RenderThreadOptions& options) {
  if (!has_native_handle(target.window) || target.width == 0 || target.height == 0) {
    return RenderThreadHandle();
  }
  RenderThreadStart start;
  start.window = target.window;
  start.width = target.width;
  start.height = target.height;
  start.device_lost = std::move(target.device_lost);
  // The thread holds the backend: a detached thread may outlive the window's handler.
  start.factory = [backend = std::move(backend)](const window::NativeWindow& window,
                                                 std::uint32_t w, std::uint32_t h,
                                                 std::shared_ptr<std::atomic<bool>> lost) {
    return backend->create_renderer(window, w, h, std::move(lost));
  };
  start.options = options;
  return spawn_render_thread(std::move(start));
}

}  // namespace

std::unique_ptr<FramePresenter> make_presenter(FrameDriver driver,
                                               std::shared_ptr<FrameBackend> backend,
                                               PresenterTarget target,
                                               const RenderThreadOptions& thread_options) {
  if (driver == FrameDriver::RenderThread) {
    return std::make_unique<RenderThreadPresenter>(
        start_render_thread(std::move(backend), std::move(target), thread_options));
  }
  return std::make_unique<DirectPresenter>(backend->create_renderer(
      target.window, target.width, target.height, std::move(target.device_lost)));
}

}  // namespace kovra::gui

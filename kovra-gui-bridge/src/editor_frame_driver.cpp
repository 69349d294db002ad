// The render-thread frame driver of EditorWindowHandler (the Windows build's): the window's
// thread runs the GUI passes and hands each finished frame and every new physical size to the
// editor's render thread, which does all GPU work. Sizes apply on the frame that sees them, as
// a blocking present no longer holds up the window's thread, and nothing is polled or built
// while the window is hidden or minimised or the thread cannot paint.
#include <utility>

#include "kovra-gui-bridge/src/editor_window_handler.hpp"
#include "platform/process/log.hpp"

namespace kovra::gui {
namespace {

bool has_native_handle(const window::NativeWindow& native) {
  return native.win32_window != nullptr || native.x11_window != 0;
}

}  // namespace

RenderThreadHandle EditorWindowHandler::start_render_thread(
    window::Window& window, std::shared_ptr<std::atomic<bool>> device_lost) {
  const window::NativeWindow native = window.native();
  const std::uint32_t pw = physical(width_);
  const std::uint32_t ph = physical(height_);
  if (!has_native_handle(native) || pw == 0 || ph == 0) return RenderThreadHandle();
  RenderThreadStart start;
  start.window = native;
  start.width = pw;
  start.height = ph;
  start.device_lost = std::move(device_lost);
  // The thread holds the backend: a detached thread may outlive this handler.
  start.factory = [backend = backend_](const window::NativeWindow& target, std::uint32_t w,
                                       std::uint32_t h, std::shared_ptr<std::atomic<bool>> lost) {
    return backend->create_renderer(target, w, h, std::move(lost));
  };
  start.options = thread_options_;
  return spawn_render_thread(std::move(start));
}

void EditorWindowHandler::editor_on_frame_windows(window::Window& window) {
  if (render_thread_.state() == RenderThreadHandle::State::Waiting &&
      render_thread_.thread_state() == RenderState::Ready) {
    render_thread_.set_state(RenderThreadHandle::State::ReadySeen);
    needs_redraw_ = true;
    log_info(kEditorLogTarget, "GPU initialisation completed; the render thread is ready");
  }

  if (in_.device_lost && in_.device_lost->load(std::memory_order_acquire)) {
    rebuild_after_device_loss(window);
    drop_untaken_input();
    return;
  }

  if (!has_native_handle(window.native()) || !window.shown()) {
    // Restoring the window draws it anew; what was typed or dropped meanwhile has no pass.
    drop_untaken_input();
    needs_redraw_ = true;
    return;
  }

  const Instant now = clock_.now();
  const EditorSize wanted = unpack_size(in_.size_cell->load(std::memory_order_relaxed));
  if (wanted.width != 0 && wanted.height != 0 && !(wanted == EditorSize{width_, height_})) {
    if (!(wanted == last_pending_)) size_changed_at_ = now;
    last_pending_ = wanted;
    window.resize(wanted.width, wanted.height);
    const double cell_scale = in_.scale_cell->load(std::memory_order_relaxed);
    EditorSize physical_size{physical_extent(wanted.width, cell_scale),
                             physical_extent(wanted.height, cell_scale)};
    if (window_logical_ == wanted && window_physical_.width != 0 && window_physical_.height != 0) {
      physical_size = window_physical_;
    }
    post_resize(render_thread_, physical_size.width, physical_size.height);
    width_ = wanted.width;
    height_ = wanted.height;
    size_changed_at_ = now;
    needs_redraw_ = true;
    return;
  }

  const Decision decision = decide(now);
  if (!decision.paint) return;

  if (render_thread_.state() == RenderThreadHandle::State::NoThread ||
      render_thread_.thread_state() != RenderState::Ready) {
    // No frame is built for a thread that cannot paint it.
    drop_untaken_input();
    needs_redraw_ = false;
    redraw_deadline_.reset();
    return;
  }

  const float cell_scale = static_cast<float>(in_.scale_cell->load(std::memory_order_relaxed));
  if (cell_scale != scale_) {
    scale_ = cell_scale;
    post_resize(render_thread_, physical(width_), physical(height_));
  }

  std::optional<PaintFrame> frame = run_gui_pass(now);
  after_pass(decision.asked, frame);
  if (frame) submit_frame(render_thread_, PendingFrame{std::move(*frame)});
}

}  // namespace kovra::gui

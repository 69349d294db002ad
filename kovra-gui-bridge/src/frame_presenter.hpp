// Where the editor window handler's finished frames go. The direct presenter paints them on the
// window's own thread (the Linux build: its editor window has a thread of its own, which a
// present that waits for the display may hold up). The render-thread presenter hands them, and
// every new physical size, to the editor's render thread, which does all GPU work (the Windows
// build: the window shares the program's main thread, whose messages a present must not hold up).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "kovra-gui-bridge/src/frame_backend.hpp"
#include "kovra-gui-bridge/src/paint_data.hpp"
#include "kovra-gui-bridge/src/render_thread.hpp"
#include "platform/window/window.hpp"

namespace kovra::gui {

enum class FrameDriver : std::uint8_t { Direct, RenderThread };

// The driver of this build's editor windows.
FrameDriver platform_frame_driver();

class FramePresenter {
 public:
  virtual ~FramePresenter() = default;
  // Presenting waits for the display on the window's thread, and so does each new size (the
  // surface is rebuilt there): the handler lets a size settle before applying it, holds painting
  // back while a resize goes on, and paces frames by how long presents wait.
  virtual bool blocks_window_thread() const = 0;
  // True on the first call after a presenter that could not paint at first became able to.
  virtual bool newly_ready() { return false; }
  // Whether a frame handed over now would be painted.
  virtual bool can_paint() const = 0;
  // A new physical size, in pixels (neither side zero).
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual void present(PaintFrame frame) = 0;
  // How long the last present waited for its surface image (zero where the window's thread
  // never waits for one).
  virtual std::chrono::nanoseconds last_acquire() const { return {}; }
  // For tests: the render thread, if frames go to one.
  virtual const RenderThreadHandle* render_thread() const { return nullptr; }
};

// What a presenter is made for: the window, its physical size and the flag its device sets when
// it is lost.
struct PresenterTarget {
  window::NativeWindow window;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<std::atomic<bool>> device_lost;
};

// A presenter of the driver's kind, with its renderer made by `backend` (on the render thread
// for that driver, which holds the backend as long as it runs).
std::unique_ptr<FramePresenter> make_presenter(FrameDriver driver,
                                               std::shared_ptr<FrameBackend> backend,
                                               PresenterTarget target,
                                               const RenderThreadOptions& thread_options);

}  // namespace kovra::gui

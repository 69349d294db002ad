// What the editor window handler paints with: a renderer for its window and a GUI context, both
// made through a backend so the frame logic can be exercised without a GPU or a GUI library. The
// real backend (gpu_frame_backend) makes the GPU renderer (renderer.hpp) and a Dear ImGui context.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "kovra-gui-bridge/src/editor_ui.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "kovra-gui-bridge/src/renderer.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/result.hpp"
#include "platform/window/window.hpp"

namespace kovra::gui {

using Instant = std::chrono::steady_clock::time_point;

class EditorClock {
 public:
  virtual ~EditorClock() = default;
  virtual Instant now() const = 0;
};

// std::chrono::steady_clock.
const EditorClock& monotonic_clock();

class FrameGui {
 public:
  virtual ~FrameGui() = default;
  // One pass; `ui` makes the frame's GUI calls with the context current.
  virtual Result<PaintFrame> run_pass(FrameInput input,
                                      const std::function<void(GuiContext&)>& ui) = 0;
  // The context asks for another frame (queued input, an item held, a redraw request).
  virtual bool wants_redraw() const = 0;
  // Does ahead of the first pass what it would do first at this scale (baking the fonts); may
  // run on another thread than the passes, before the first of them.
  virtual void prepare(float /*pixels_per_point*/) {}
};

class FrameBackend {
 public:
  virtual ~FrameBackend() = default;
  // None when no renderer can be made for the window.
  virtual std::unique_ptr<FrameRenderer> create_renderer(
      const window::NativeWindow& window, std::uint32_t width, std::uint32_t height,
      std::shared_ptr<std::atomic<bool>> device_lost) = 0;
  // May run on another thread while create_renderer runs (the window's handler makes both at
  // once).
  virtual std::unique_ptr<FrameGui> create_gui(const EditorTheme& theme,
                                               std::span<const std::uint8_t> font_data) = 0;
};

// The window as the build's GPU layer takes it (Linux: the X11 display and window; Windows: the
// HWND).
gpu::NativeWindow renderer_target(const window::NativeWindow& window);

// The renderer of the build (Linux: Vulkan; Windows: Direct3D 12) and Dear ImGui.
std::shared_ptr<FrameBackend> gpu_frame_backend();

// The Dear ImGui context of gpu_frame_backend, styled by `theme`, with the font installed.
std::unique_ptr<FrameGui> imgui_frame_gui(const EditorTheme& theme,
                                          std::span<const std::uint8_t> font_data);

}  // namespace kovra::gui

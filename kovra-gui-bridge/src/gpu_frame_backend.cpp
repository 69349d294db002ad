// The frame backend of a real editor window: the GPU renderer of the build (Vulkan on Linux,
// Direct3D 12 on Windows) painting on the window's thread, and a Dear ImGui context.
#include <cstdint>

#include "kovra-gui-bridge/src/frame_backend.hpp"
#include "kovra-gui-bridge/src/renderer.hpp"

namespace kovra::gui {
namespace {

class GpuFrameRenderer final : public FrameRenderer {
 public:
  explicit GpuFrameRenderer(std::unique_ptr<GpuRenderer> renderer)
      : renderer_(std::move(renderer)) {}
  void resize(std::uint32_t width, std::uint32_t height) override {
    renderer_resize(*renderer_, width, height);
  }
  void paint(const PaintFrame& frame) override { renderer_paint(*renderer_, frame); }
  std::chrono::nanoseconds last_acquire() const override { return renderer_->last_acquire(); }

 private:
  std::unique_ptr<GpuRenderer> renderer_;
};

class GpuFrameBackend final : public FrameBackend {
 public:
  std::unique_ptr<FrameRenderer> create_renderer(
      const window::NativeWindow& window, std::uint32_t width, std::uint32_t height,
      std::shared_ptr<std::atomic<bool>> device_lost) override {
    auto renderer = renderer_create(renderer_target(window), width, height, std::move(device_lost));
    if (!renderer) return nullptr;
    return std::make_unique<GpuFrameRenderer>(std::move(renderer));
  }
  std::unique_ptr<FrameGui> create_gui(const EditorTheme& theme,
                                       std::span<const std::uint8_t> font_data) override {
    return imgui_frame_gui(theme, font_data);
  }
};

}  // namespace

std::shared_ptr<FrameBackend> gpu_frame_backend() {
  static const auto backend = std::make_shared<GpuFrameBackend>();
  return backend;
}

}  // namespace kovra::gui

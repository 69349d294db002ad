// The frame backend of a real editor window: the GPU renderer of the build (Vulkan on Linux,
// Direct3D 12 on Windows) and a Dear ImGui context.
#include <cstdint>

#include "kovra-gui-bridge/src/frame_backend.hpp"
#include "kovra-gui-bridge/src/renderer.hpp"

namespace kovra::gui {
namespace {

class GpuFrameBackend final : public FrameBackend {
 public:
  std::unique_ptr<FrameRenderer> create_renderer(
      const window::NativeWindow& window, std::uint32_t width, std::uint32_t height,
      std::shared_ptr<std::atomic<bool>> device_lost) override {
    return renderer_create(renderer_target(window), width, height, std::move(device_lost));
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

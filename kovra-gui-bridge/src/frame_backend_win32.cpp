// The frame backend of a real editor window in the Windows build, which has no renderer yet: the
// editor runs every frame's logic (input, actions, state) in its Dear ImGui context and draws
// nothing. The Direct3D 12 renderer takes this file's place.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "kovra-gui-bridge/src/frame_backend.hpp"

namespace kovra::gui {
namespace {

class NoFrameRenderer final : public FrameRenderer {
 public:
  void resize(std::uint32_t, std::uint32_t) override {}
  void paint(const PaintFrame&) override {}
  std::chrono::nanoseconds last_acquire() const override { return {}; }
};

class NoRendererFrameBackend final : public FrameBackend {
 public:
  std::unique_ptr<FrameRenderer> create_renderer(const window::NativeWindow&, std::uint32_t,
                                                 std::uint32_t,
                                                 std::shared_ptr<std::atomic<bool>>) override {
    // Windows on several threads share the backend: said once.
    if (!reported_.exchange(true)) {
      std::fprintf(stderr, "editor renderer unavailable: no renderer in the Windows build yet\n");
    }
    return std::make_unique<NoFrameRenderer>();
  }
  std::unique_ptr<FrameGui> create_gui(const EditorTheme& theme,
                                       std::span<const std::uint8_t> font_data) override {
    return imgui_frame_gui(theme, font_data);
  }

 private:
  std::atomic<bool> reported_{false};
};

}  // namespace

std::shared_ptr<FrameBackend> gpu_frame_backend() {
  static const auto backend = std::make_shared<NoRendererFrameBackend>();
  return backend;
}

}  // namespace kovra::gui

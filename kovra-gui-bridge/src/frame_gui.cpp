// The Dear ImGui context every frame backend paints from.
#include <cstdint>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/frame_backend.hpp"

namespace kovra::gui {
namespace {

// Owns one GuiContext and forwards each FrameGui call to it.
class ImGuiFrameGui final : public FrameGui {
 public:
  ImGuiFrameGui(const EditorTheme& theme, std::span<const std::uint8_t> font_data) {
    // An empty theme function leaves the dark style that create_imgui set.
    if (theme) theme(context_.style());
    // Empty font data keeps the library's built-in font heading both families.
    if (!font_data.empty()) install_font(context_, font_data);
  }
  Result<PaintFrame> run_pass(FrameInput input,
                              const std::function<void(GuiContext&)>& ui) override {
    // run_pass turns an exception from ui into an Error.
    return context_.run_pass(std::move(input), [&] { ui(context_); });
  }
  bool wants_redraw() const override { return context_.wants_redraw(); }
  // Bakes only for a finite positive scale, and only when it differs from the baked one or the
  // definitions changed.
  void prepare(float pixels_per_point) override { context_.prepare_fonts(pixels_per_point); }

 private:
  GuiContext context_;
};

}  // namespace

std::unique_ptr<FrameGui> imgui_frame_gui(const EditorTheme& theme,
                                          std::span<const std::uint8_t> font_data) {
  return std::make_unique<ImGuiFrameGui>(theme, font_data);
}

}  // namespace kovra::gui

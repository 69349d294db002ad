#include "src/ui/open_editor.hpp"

#include "kovra-gui-bridge/src/bridge_editor.hpp"
#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"

namespace quorvane {
namespace {

constexpr ImU32 kPanelFill = IM_COL32(11, 13, 20, 255);
constexpr ImU32 kHeaderFill = IM_COL32(18, 22, 36, 255);
constexpr ImU32 kOutline = IM_COL32(31, 38, 55, 255);
constexpr ImU32 kNearWhite = IM_COL32(245, 247, 251, 255);
constexpr ImU32 kCaptionGrey = IM_COL32(140, 146, 164, 255);

ImVec4 colour(float r, float g, float b) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

// Background and header; the panels come with the editor's own state.
class RecorderEditorUi final : public kovra::gui::EditorUi {
 public:
  void update(kovra::gui::GuiContext& /*gui*/, const kovra::EditorContext& /*context*/) override {
    const ImGuiIO& io = ImGui::GetIO();
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    const ImVec2 size = io.DisplaySize;
    draw->AddRectFilled(ImVec2(0, 0), size, kPanelFill);
    draw->AddRectFilled(ImVec2(0, 0), ImVec2(size.x, kHeaderHeight), kHeaderFill);
    draw->AddLine(ImVec2(0, kHeaderHeight - 0.5f), ImVec2(size.x, kHeaderHeight - 0.5f), kOutline);
    // Title and subtitle where the header places them, right of the 36-point logo.
    const float left = 10.0f + 36.0f + 3.0f;
    if (ImFont* title = kovra::gui::gui_font(kovra::gui::FontFamily::Proportional, 15.0f)) {
      draw->AddText(title, 15.0f, ImVec2(left, 6.0f), kNearWhite, "QUORVANE RECORDER");
    }
    if (ImFont* subtitle = kovra::gui::gui_font(kovra::gui::FontFamily::Proportional, 9.0f)) {
      draw->AddText(subtitle, 9.0f, ImVec2(left, 25.0f), kCaptionGrey, "ALWAYS-ON AUDIO RECORDER");
    }
  }
};

}  // namespace

void apply_recorder_theme(ImGuiStyle& style) {
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0.0f;
  style.Colors[ImGuiCol_WindowBg] = colour(11, 13, 20);
  style.Colors[ImGuiCol_Text] = colour(245, 247, 251);
  style.Colors[ImGuiCol_TextDisabled] = colour(140, 146, 164);
  style.Colors[ImGuiCol_Border] = colour(31, 38, 55);
}

std::unique_ptr<kovra::Editor> open_editor(std::shared_ptr<RecorderParams> params) {
  auto editor = std::make_unique<kovra::gui::BridgeEditor>(
      std::move(params), kEditorWidth, kEditorHeight, std::make_unique<RecorderEditorUi>());
  editor->theme = apply_recorder_theme;
  editor->font_data = kovra::gui::editor_font_bytes();
  editor->min_size = {820, 473};
  editor->max_size = {1920, 1280};
  editor->aspect_ratio = kovra::EditorSize{kEditorWidth, kEditorHeight};
  editor->resizable = true;
  return editor;
}

}  // namespace quorvane

// The clip editor view alone in a window that fills the harness viewport, so its geometry is
// known: the view is [0, 0] to [width, height].
#pragma once

#include <imgui.h>

#include "src/ui/editor_state.hpp"
#include "src/ui/panels/clip_view.hpp"
#include "tests/support/gui_harness.hpp"

namespace quorvane::testing {

class ClipViewHarness {
 public:
  explicit ClipViewHarness(float width = 1040, float height = 600) : gui(width, height) {}

  void draw() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin("##clip_view_test", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    clip_editor_view(state, context, snapshot);
    ImGui::End();
  }
  void frame() {
    gui.frame([this] { draw(); });
  }
  void run() {
    gui.run_until_idle([this] { draw(); });
  }

  // A primary-button drag with a frame after every step, so the GUI sees the button held while
  // the pointer moves.
  void drag(float x0, float y0, float x1, float y1, int steps = 4) {
    gui.move_to(x0, y0);
    gui.press();
    run();
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      gui.move_to(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
      run();
    }
    gui.release();
    run();
  }

  // The first item whose label begins with `prefix` in the last pass.
  std::optional<kovra::gui::testing::HarnessItem> item_starting(std::string_view prefix) const {
    for (const auto& item : gui.items()) {
      if (item.label.rfind(prefix, 0) == 0) return item;
    }
    return std::nullopt;
  }
  // An item by its id within the view's rows ("clip_grid_row" or "clip_metadata_row"), for
  // widgets that report no label (combo boxes).
  std::optional<kovra::gui::testing::HarnessItem> item_in_row(const char* row,
                                                              const char* id) const {
    ImGuiID seed = ImHashStr("##clip_view_test");
    for (const char* part : {"clip_view", row, id}) seed = ImHashStr(part, 0, seed);
    for (const auto& item : gui.items()) {
      if (item.id == seed) return item;
    }
    return std::nullopt;
  }
  // Clicks the middle of the item whose label begins with `prefix`, or that has the id `prefix`
  // in a row (after one frame to lay out).
  bool click_item(std::string_view prefix) {
    frame();
    auto item = item_starting(prefix);
    for (const char* row : {"clip_grid_row", "clip_metadata_row"}) {
      if (!item) item = item_in_row(row, std::string(prefix).c_str());
    }
    if (!item) return false;
    const ImVec2 c = item->rect.GetCenter();
    gui.click(c.x, c.y);
    run();
    return true;
  }

  kovra::gui::testing::GuiHarness gui;
  EditorState state = editor_state_new();
  kovra::EditorContext context;
  FrameSnapshot snapshot;
};

}  // namespace quorvane::testing

// Scoped pushes of the GUI library's font and text colour, popped however the scope ends.
#pragma once

#include <imgui.h>

#include "kovra-gui-bridge/src/font.hpp"
#include "src/ui/widgets/palette.hpp"

namespace quorvane {

struct FontScope {
  FontScope(kovra::gui::FontFamily family, float size) {
    ImGui::PushFont(kovra::gui::gui_font(family, size));
  }
  ~FontScope() { ImGui::PopFont(); }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
};

struct TextColourScope {
  explicit TextColourScope(Rgb colour) { ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour)); }
  ~TextColourScope() { ImGui::PopStyleColor(); }
  TextColourScope(const TextColourScope&) = delete;
  TextColourScope& operator=(const TextColourScope&) = delete;
};

}  // namespace quorvane

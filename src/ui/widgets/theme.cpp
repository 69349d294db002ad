#include "src/ui/widgets/theme.hpp"

#include "src/ui/widgets/palette.hpp"

namespace quorvane {

namespace {

ImVec4 rgb(Rgb c) {
  return ImGui::ColorConvertU32ToFloat4(im_colour(c));
}

}  // namespace

void apply_editor_theme(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  ImVec4* colours = style.Colors;
  colours[ImGuiCol_Text] = rgb(kNearWhite);
  colours[ImGuiCol_TextDisabled] = rgb(kCaptionGrey);
  colours[ImGuiCol_WindowBg] = rgb(kPanelFill);
  colours[ImGuiCol_ChildBg] = rgb(kPanelFill);
  colours[ImGuiCol_PopupBg] = rgb(kPanelFill);
  colours[ImGuiCol_Border] = rgb(kOutline);
  colours[ImGuiCol_Separator] = rgb(kOutline);
  // Widgets at rest, under the pointer and pressed (text fields sink into the darkest fill:
  // string_field pushes it).
  colours[ImGuiCol_Button] = rgb({22, 27, 43});
  colours[ImGuiCol_FrameBg] = rgb({22, 27, 43});
  colours[ImGuiCol_ButtonHovered] = im_colour_vec({15, 28, 30, 36});
  colours[ImGuiCol_FrameBgHovered] = im_colour_vec({15, 28, 30, 36});
  colours[ImGuiCol_HeaderHovered] = im_colour_vec({15, 28, 30, 36});
  colours[ImGuiCol_ButtonActive] = im_colour_vec({25, 48, 52, 61});
  colours[ImGuiCol_FrameBgActive] = im_colour_vec({25, 48, 52, 61});
  colours[ImGuiCol_HeaderActive] = im_colour_vec({25, 48, 52, 61});
  colours[ImGuiCol_Header] = im_colour_vec({37, 70, 76, 89});
  colours[ImGuiCol_TextSelectedBg] = im_colour_vec({37, 70, 76, 89});
  colours[ImGuiCol_NavHighlight] = rgb(kAccent);
  colours[ImGuiCol_CheckMark] = rgb(kAccent);
  colours[ImGuiCol_SliderGrab] = rgb(kAccent);
  colours[ImGuiCol_SliderGrabActive] = rgb(kAccent);
  colours[ImGuiCol_ScrollbarBg] = rgb(kViewBackground);
  // A modal dialog dims the rest of the window. The library paints the dimming when the frame
  // ends, from the style as it is then, so it belongs here rather than pushed around the dialog.
  colours[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 100.0f / 255.0f);
  style.FrameBorderSize = 1.0f;
  style.WindowBorderSize = 0.0f;
  style.ChildBorderSize = 0.0f;
}

}  // namespace quorvane

// Click and drag sensing for the editor's own widgets (waveforms, scrollbars), in the terms the
// editor's rules are written in: a click is a press and release without a drag, a drag starts
// once the pointer has moved past the library's drag threshold, and it ends on release.
//
// A double click is a second press soon after a click (the library's time and distance) that is
// released without a drag: it is reported on that release instead of a click, so the second
// click never acts twice, and a second press that turns into a drag is just a drag.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

namespace quorvane {

struct PointerResponse {
  ImGuiID id = 0;
  bool hovered = false;
  // Primary button released without a drag (not the release that ends a double click).
  bool clicked = false;
  std::optional<ImVec2> click_pos;
  bool double_clicked = false;  // primary, on the release of the second click
  bool drag_started = false;    // this frame the pointer left the drag threshold
  bool dragged = false;         // held and past the threshold (also on the start frame)
  bool drag_stopped = false;    // released after a drag
  // The button holding the widget (primary or middle), -1 when none; with its press origin and
  // this frame's pointer movement.
  int button = -1;
  ImVec2 press_pos{};
  ImVec2 drag_delta{};

  bool dragged_by(int b) const { return dragged && button == b; }
};

// Senses the primary and middle buttons over `rect` for the widget `str_id` of the current
// window. A press the widget does not own (another widget under the pointer, or `refuse_press`)
// leaves it alone.
PointerResponse sense_click_drag(const char* str_id, const ImRect& rect, bool refuse_press = false);

// The latest pointer position when it lies inside `rect`, edges included.
std::optional<ImVec2> pointer_in_rect(const ImRect& rect);

// `point` lies in `rect`, edges included.
inline bool rect_holds(const ImRect& rect, ImVec2 point) {
  return point.x >= rect.Min.x && point.x <= rect.Max.x && point.y >= rect.Min.y &&
         point.y <= rect.Max.y;
}

}  // namespace quorvane

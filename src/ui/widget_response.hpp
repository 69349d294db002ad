// What the pointer did to a custom widget this frame, read once from the GUI library's state:
// a click is a primary release without a drag, a drag starts once the pointer has moved past the
// GUI's drag threshold from where the button went down (the press origin), and the button that
// pressed owns the drag until it is released.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace quorvane {

struct WidgetResponse {
  ImGuiID id = 0;
  ImRect rect;
  bool hovered = false;
  bool clicked = false;         // primary button released without dragging
  bool double_clicked = false;  // primary double click over the widget
  bool drag_started = false;    // the pointer left the drag threshold this frame
  bool dragged = false;         // a drag is in progress (including the frame it started)
  bool drag_stopped = false;    // the dragging button went up this frame
  ImGuiMouseButton button = ImGuiMouseButton_Left;  // the button that pressed
  ImVec2 press_origin{0, 0};                        // where that button went down
  ImVec2 drag_delta{0, 0};                          // pointer movement this frame while dragged
};

// Registers `rect` as an interactive item named `str_id` in the current window and reports what
// the primary, secondary and middle buttons did to it.
WidgetResponse sense_click_and_drag(const char* str_id, const ImRect& rect);

}  // namespace quorvane

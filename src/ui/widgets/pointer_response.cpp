/*
 * Reports what the pointer did to a custom widget this frame for the left and middle buttons, can
 * refuse new presses, and reports a double click on release rather than on press. The pressing
 * button, whether a drag started, and whether the press was a second click are kept in the
 * window's state storage under keys hashed from the widget's id, so a press carries over frames
 * until its release.
 */
#include "src/ui/widgets/pointer_response.hpp"

namespace quorvane {

namespace {

struct PressKeys {
  ImGuiID button;
  ImGuiID dragging;
  ImGuiID second_press;
};

PressKeys press_keys(ImGuiID id) {
  return {ImHashStr("button", 0, id), ImHashStr("dragging", 0, id),
          ImHashStr("second_press", 0, id)};
}

}  // namespace

PointerResponse sense_click_drag(const char* str_id, const ImRect& rect, bool refuse_press) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  const ImGuiIO& io = g.IO;
  PointerResponse r;
  r.id = window->GetID(str_id);
  // An item not added returns an empty response.
  if (!ImGui::ItemAdd(rect, r.id)) return r;
  r.hovered = ImGui::ItemHoverable(rect, r.id);
  ImGuiStorage& storage = *window->DC.StateStorage;
  const PressKeys keys = press_keys(r.id);

  if (r.hovered && !refuse_press && g.ActiveId != r.id) {
    for (const int b : {ImGuiMouseButton_Left, ImGuiMouseButton_Middle}) {
      if (!io.MouseClicked[b]) continue;
      ImGui::SetActiveID(r.id, window);
      ImGui::FocusWindow(window);
      // Whether the press was a double click is fixed at press time and read at release.
      const bool second = b == ImGuiMouseButton_Left && io.MouseDoubleClicked[b];
      storage.SetInt(keys.button, b);
      storage.SetBool(keys.dragging, false);
      storage.SetBool(keys.second_press, second);
      break;
    }
  }

  if (g.ActiveId != r.id) return r;
  // The press owns the widget until release, also while the pointer is outside it.
  ImGui::KeepAliveID(r.id);
  const int b = storage.GetInt(keys.button, -1);
  // A missing or out-of-range stored button drops the active id instead of indexing the mouse
  // arrays.
  if (b < 0 || b >= ImGuiMouseButton_COUNT) {
    ImGui::ClearActiveID();
    return r;
  }
  r.button = b;
  r.press_pos = io.MouseClickedPos[b];
  bool dragging = storage.GetBool(keys.dragging, false);
  // While the button is held the response ends here; the release handling below runs only on the
  // frame it goes up.
  if (io.MouseDown[b]) {
    if (!dragging && ImGui::IsMouseDragging(b)) {
      dragging = true;
      storage.SetBool(keys.dragging, true);
      r.drag_started = true;
    }
    if (dragging) {
      r.dragged = true;
      r.drag_delta = io.MouseDelta;
    }
    return r;
  }
  if (dragging) {
    r.drag_stopped = true;
  } else if (b == ImGuiMouseButton_Left) {
    if (storage.GetBool(keys.second_press, false)) {
      // A second press reports a double click in place of a click.
      r.double_clicked = true;
    } else {
      r.clicked = true;
      // The click lands where the pointer is at release, or at the press position when the pointer
      // is invalid.
      r.click_pos = ImGui::IsMousePosValid(&io.MousePos) ? io.MousePos : r.press_pos;
    }
  }
  // Reset so the next press starts without a drag or double click.
  storage.SetBool(keys.dragging, false);
  storage.SetBool(keys.second_press, false);
  ImGui::ClearActiveID();
  return r;
}

std::optional<ImVec2> pointer_in_rect(const ImRect& rect) {
  const ImVec2 pos = ImGui::GetIO().MousePos;
  // None when the pointer position is invalid or lies outside the rect.
  if (!ImGui::IsMousePosValid(&pos) || !rect_holds(rect, pos)) return std::nullopt;
  return pos;
}

}  // namespace quorvane

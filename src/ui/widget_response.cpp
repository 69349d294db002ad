/*
 * Turns the GUI library's active-item state into one WidgetResponse per frame for a custom widget.
 * A press of the left, right or middle button over it makes it the active item; while active it
 * reports the drag and the release, then clears itself. Whether the drag has passed the threshold
 * is kept in the window's state storage under a key hashed from the widget's id, so it lasts from
 * frame to frame.
 */
#include "src/ui/widget_response.hpp"

namespace quorvane {

namespace {

// Per-widget memory kept in the window's state storage: whether the drag has started.
ImGuiID started_key(ImGuiID id) {
  return ImHashStr("##drag_started", 0, id);
}

}  // namespace

WidgetResponse sense_click_and_drag(const char* str_id, const ImRect& rect) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  WidgetResponse r;
  r.id = window->GetID(str_id);
  r.rect = rect;
  const bool visible = ImGui::ItemAdd(rect, r.id);
  r.hovered = visible && ImGui::ItemHoverable(rect, r.id);
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  // Only a hovered widget that is not already active takes a press; the first clicked button in
  // the order left, right, middle wins.
  if (g.ActiveId != r.id && r.hovered) {
    for (ImGuiMouseButton b :
         {ImGuiMouseButton_Left, ImGuiMouseButton_Right, ImGuiMouseButton_Middle}) {
      if (ImGui::IsMouseClicked(b)) {
        ImGui::SetActiveID(r.id, window);
        ImGui::SetFocusID(r.id, window);
        ImGui::FocusWindow(window);
        g.ActiveIdMouseButton = b;
        storage.SetBool(started_key(r.id), false);
        break;
      }
    }
  }
  if (g.ActiveId == r.id) {
    // Keeps the active id alive while the pointer is outside the rect.
    ImGui::KeepAliveID(r.id);
    const ImGuiMouseButton b = g.ActiveIdMouseButton;
    r.button = b;
    r.press_origin = g.IO.MouseClickedPos[b];
    const bool was_started = storage.GetBool(started_key(r.id), false);
    if (ImGui::IsMouseDown(b)) {
      // Once started, the drag stays on even if the pointer comes back within the threshold.
      if (was_started || ImGui::IsMouseDragPastThreshold(b)) {
        r.dragged = true;
        r.drag_started = !was_started;
        r.drag_delta = g.IO.MouseDelta;
        storage.SetBool(started_key(r.id), true);
      }
    } else {
      if (was_started) {
        r.drag_stopped = true;
      } else if (b == ImGuiMouseButton_Left) {
        r.clicked = true;
      }
      storage.SetBool(started_key(r.id), false);
      ImGui::ClearActiveID();
    }
  }
  // Read whatever the active state is, whenever the pointer hovers.
  r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  return r;
}

}  // namespace quorvane

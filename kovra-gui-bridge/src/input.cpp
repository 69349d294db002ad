/*
 * Turns the bridge's queued input events into ImGui 1.86 IO state, one frame's share at a time.
 * configure fills the legacy KeyMap so that ImGui's named keys point at the slots of our GuiKey
 * values in io.KeysDown. feed drains the queue front to back before NewFrame, writing keys,
 * buttons, pointer position, wheel and modifiers into io. key_down and key_pressed read those same
 * slots back during a pass.
 */
#include "kovra-gui-bridge/src/input.hpp"

#include <imgui.h>

#include <cfloat>
#include <type_traits>
#include <utility>

namespace kovra::gui {

namespace {

// The GuiKey value is used directly as the io.KeysDown slot, so configure, feed and the queries
// agree on indices; for example GuiKey::Tab (1) lives in KeysDown[1].
int key_index(GuiKey key) {
  return static_cast<int>(key);
}

void apply_modifiers(ImGuiIO& io, const Modifiers& m) {
  io.KeyCtrl = m.ctrl;
  io.KeyShift = m.shift;
  io.KeyAlt = m.alt;
  io.KeySuper = m.mac_cmd;
}

}  // namespace

void InputAdapter::push(GuiEvent event) {
  queue_.push_back(std::move(event));
}

void InputAdapter::push(std::vector<GuiEvent> events) {
  for (auto& event : events) queue_.push_back(std::move(event));
}

void InputAdapter::configure(ImGuiIO& io) {
  const std::pair<ImGuiKey, GuiKey> named[] = {
      {ImGuiKey_Tab, GuiKey::Tab},
      {ImGuiKey_LeftArrow, GuiKey::ArrowLeft},
      {ImGuiKey_RightArrow, GuiKey::ArrowRight},
      {ImGuiKey_UpArrow, GuiKey::ArrowUp},
      {ImGuiKey_DownArrow, GuiKey::ArrowDown},
      {ImGuiKey_PageUp, GuiKey::PageUp},
      {ImGuiKey_PageDown, GuiKey::PageDown},
      {ImGuiKey_Home, GuiKey::Home},
      {ImGuiKey_End, GuiKey::End},
      {ImGuiKey_Delete, GuiKey::Delete},
      {ImGuiKey_Backspace, GuiKey::Backspace},
      {ImGuiKey_Enter, GuiKey::Enter},
      {ImGuiKey_KeyPadEnter, GuiKey::Enter},
      {ImGuiKey_Escape, GuiKey::Escape},
      {ImGuiKey_A, GuiKey::A},
      {ImGuiKey_C, GuiKey::C},
      {ImGuiKey_V, GuiKey::V},
      {ImGuiKey_X, GuiKey::X},
      {ImGuiKey_Y, GuiKey::Y},
      {ImGuiKey_Z, GuiKey::Z},
  };
  // Every ImGui key starts unmapped (-1), and only the listed ones are pointed at a slot; both
  // Enter keys share GuiKey::Enter's slot. Digits and the unlisted letters are reached only
  // through key_down and key_pressed.
  for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = -1;
  for (auto [imgui_key, key] : named) io.KeyMap[imgui_key] = key_index(key);
}

void InputAdapter::feed(ImGuiIO& io) {
  // Per-feed flags: which button slots and key slots have already changed state, and whether any
  // button has.
  bool button_changed[5] = {};
  bool key_changed[kGuiKeyCount] = {};
  bool any_button_changed = false;
  while (!queue_.empty()) {
    bool consumed = std::visit(
        [&](auto& event) -> bool {
          using T = std::decay_t<decltype(event)>;
          if constexpr (std::is_same_v<T, TextEvent>) {
            io.AddInputCharactersUTF8(event.text.c_str());
            return true;
          } else if constexpr (std::is_same_v<T, KeyEvent>) {
            const int index = key_index(event.key);
            if (io.KeysDown[index] != event.pressed) {
              if (key_changed[index]) return false;  // the second transition waits a frame
              io.KeysDown[index] = event.pressed;
              key_changed[index] = true;
            }
            apply_modifiers(io, event.modifiers);
            return true;
          } else if constexpr (std::is_same_v<T, PointerMovedEvent>) {
            // After a button change the pointer stays put until the next frame, so the change
            // is seen where it happened.
            if (any_button_changed) return false;
            io.MousePos = ImVec2(event.x, event.y);
            if (event.modifiers) apply_modifiers(io, *event.modifiers);
            return true;
          } else if constexpr (std::is_same_v<T, PointerButtonEvent>) {
            const int b = static_cast<int>(event.button);
            if (io.MouseDown[b] != event.pressed) {
              if (button_changed[b]) return false;
              // io.MousePos holds one position per frame, so a second button change at another
              // place waits for the next frame.
              if (any_button_changed && (io.MousePos.x != event.x || io.MousePos.y != event.y)) {
                return false;
              }
              io.MouseDown[b] = event.pressed;
              button_changed[b] = true;
              any_button_changed = true;
            }
            // Once a button has changed, only events of that same button may move the pointer,
            // which keeps it where the change happened.
            if (!any_button_changed || button_changed[b]) io.MousePos = ImVec2(event.x, event.y);
            apply_modifiers(io, event.modifiers);
            return true;
          } else if constexpr (std::is_same_v<T, WheelEvent>) {
            // Wheel deltas accumulate in lines, so a dy of 40 points adds 2 lines.
            io.MouseWheel += event.dy / kPointsPerWheelLine;
            io.MouseWheelH += event.dx / kPointsPerWheelLine;
            apply_modifiers(io, event.modifiers);
            return true;
          } else {
            if (any_button_changed) return false;
            // A position of -FLT_MAX on both axes is ImGui's sign that no mouse is present.
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            return true;
          }
        },
        queue_.front());
    // The first event that must wait stops the loop, so later events never overtake it and the
    // queue keeps its order.
    if (!consumed) break;
    queue_.pop_front();
  }
}

bool key_down(GuiKey key) {
  return ImGui::IsKeyDown(key_index(key));
}
bool key_pressed(GuiKey key, bool repeat) {
  return ImGui::IsKeyPressed(key_index(key), repeat);
}

}  // namespace kovra::gui

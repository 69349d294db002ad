// The bridge's GUI input events and the adapter that feeds them to the GUI library.
//
// Dear ImGui 1.86 reads input as state (is the button down now?), not as a queue of events: a press
// and release delivered between two frames would be lost. The adapter keeps the events queued and
// feeds each frame only as far as the state can show them: at most one transition per mouse button
// and per key, and no pointer move after a button transition of the same frame (so a press lands
// where it happened). What is left waits for the next frame: has_pending() tells the caller to run
// another frame soon.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct ImGuiIO;

namespace kovra::gui {

enum class GuiKey : std::uint8_t {
  Enter,
  Tab,
  Backspace,
  Delete,
  Escape,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  Home,
  End,
  PageUp,
  PageDown,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
};
inline constexpr int kGuiKeyCount = static_cast<int>(GuiKey::Z) + 1;

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;  // Ctrl on Linux and Windows
  bool operator==(const Modifiers&) const = default;
};

struct TextEvent {
  std::string text;  // UTF-8, usually one character
};
struct KeyEvent {
  GuiKey key = GuiKey::Enter;
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
};
struct PointerMovedEvent {
  float x = 0, y = 0;  // points
  // The modifiers held during the move (Ctrl pressed or let go in the middle of a drag counts
  // from there on); none leaves them as they were.
  std::optional<Modifiers> modifiers;
};
struct PointerButtonEvent {
  float x = 0, y = 0;  // points
  PointerButton button = PointerButton::Primary;
  bool pressed = false;
  Modifiers modifiers;
};
// Scroll in points (a line of a wheel is 20 points); ImGui gets it in lines (points / 20).
struct WheelEvent {
  float dx = 0, dy = 0;
  Modifiers modifiers;
};
struct PointerGoneEvent {};

using GuiEvent = std::variant<TextEvent, KeyEvent, PointerMovedEvent, PointerButtonEvent,
                              WheelEvent, PointerGoneEvent>;

inline constexpr float kPointsPerWheelLine = 20.0f;

class InputAdapter {
 public:
  void push(GuiEvent event);
  void push(std::vector<GuiEvent> events);

  // Maps our keys into io.KeyMap (once per context).
  static void configure(ImGuiIO& io);

  // Applies this frame's share of the queue to io; call between frames, before NewFrame.
  void feed(ImGuiIO& io);

  bool has_pending() const { return !queue_.empty(); }

 private:
  std::deque<GuiEvent> queue_;
};

}  // namespace kovra::gui

namespace kovra::gui {

// Key state of the current pass for our keys (ImGui 1.86 names only a few of them).
bool key_down(GuiKey key);
bool key_pressed(GuiKey key, bool repeat = true);

}  // namespace kovra::gui

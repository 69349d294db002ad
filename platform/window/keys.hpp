// Keys by physical position, named after the key at that place on a US layout, so shortcuts and
// the computer keyboard stay in place whatever layout is active.
#pragma once

#include <cstdint>
#include <string>

namespace kovra::window {

enum class Key : std::uint8_t {
  Unknown,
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
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  Space,
  Enter,
  Tab,
  Backspace,
  Delete,
  Insert,
  Escape,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  Home,
  End,
  PageUp,
  PageDown,
  Minus,
  Equal,
  BracketLeft,
  BracketRight,
  Backslash,
  Semicolon,
  Quote,
  Backquote,
  Comma,
  Period,
  Slash,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  ShiftLeft,
  ShiftRight,
  ControlLeft,
  ControlRight,
  AltLeft,
  AltRight,
  MetaLeft,
  MetaRight,
  CapsLock,
  NumpadEnter,
};

// The key at an X11 key code of the evdev keyboard model (the code is the Linux input code + 8),
// which X servers on Linux, Xvfb included, use.
Key key_from_x11_keycode(std::uint32_t keycode);

// The UTF-8 text a keysym types: Latin-1 and Unicode keysyms give their character, everything
// else (function keys, modifiers, keypad) nothing.
std::string text_from_keysym(std::uint64_t keysym);

// The key of a Windows keyboard message. The scan code in its lParam (bits 16 to 23, with the
// extended-key flag in bit 24) names the physical position; the virtual key, read as on a US
// layout, is the fallback for messages without one, such as those other programs post.
Key key_from_win32(std::uint32_t virtual_key, std::uint32_t lparam);

// Joins the UTF-16 units of character messages into UTF-8 text. A character outside the Basic
// Multilingual Plane arrives as two messages (a surrogate pair), so a high surrogate waits for
// its partner; an unpaired surrogate becomes U+FFFD. Control characters (below U+0020 and
// U+007F), which Windows sends for Enter, Tab, Backspace, Escape and Ctrl+letter, type nothing.
class Utf16Text {
 public:
  void push(char16_t unit);
  // The text complete so far, leaving a waiting high surrogate in place.
  std::string take();
  bool waiting() const { return high_ != 0; }

 private:
  void append(char32_t c);

  char16_t high_ = 0;
  std::string text_;
};

}  // namespace kovra::window

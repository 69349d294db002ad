#include "platform/window/keys.hpp"

#include <array>

#include "platform/unicode.hpp"

namespace kovra::window {
namespace {

// Indexed by Linux input code (0 to 127).
constexpr std::array<Key, 128> make_evdev_table() {
  std::array<Key, 128> t{};
  t[1] = Key::Escape;
  t[2] = Key::Digit1;
  t[3] = Key::Digit2;
  t[4] = Key::Digit3;
  t[5] = Key::Digit4;
  t[6] = Key::Digit5;
  t[7] = Key::Digit6;
  t[8] = Key::Digit7;
  t[9] = Key::Digit8;
  t[10] = Key::Digit9;
  t[11] = Key::Digit0;
  t[12] = Key::Minus;
  t[13] = Key::Equal;
  t[14] = Key::Backspace;
  t[15] = Key::Tab;
  t[16] = Key::Q;
  t[17] = Key::W;
  t[18] = Key::E;
  t[19] = Key::R;
  t[20] = Key::T;
  t[21] = Key::Y;
  t[22] = Key::U;
  t[23] = Key::I;
  t[24] = Key::O;
  t[25] = Key::P;
  t[26] = Key::BracketLeft;
  t[27] = Key::BracketRight;
  t[28] = Key::Enter;
  t[29] = Key::ControlLeft;
  t[30] = Key::A;
  t[31] = Key::S;
  t[32] = Key::D;
  t[33] = Key::F;
  t[34] = Key::G;
  t[35] = Key::H;
  t[36] = Key::J;
  t[37] = Key::K;
  t[38] = Key::L;
  t[39] = Key::Semicolon;
  t[40] = Key::Quote;
  t[41] = Key::Backquote;
  t[42] = Key::ShiftLeft;
  t[43] = Key::Backslash;
  t[44] = Key::Z;
  t[45] = Key::X;
  t[46] = Key::C;
  t[47] = Key::V;
  t[48] = Key::B;
  t[49] = Key::N;
  t[50] = Key::M;
  t[51] = Key::Comma;
  t[52] = Key::Period;
  t[53] = Key::Slash;
  t[54] = Key::ShiftRight;
  t[56] = Key::AltLeft;
  t[57] = Key::Space;
  t[58] = Key::CapsLock;
  t[59] = Key::F1;
  t[60] = Key::F2;
  t[61] = Key::F3;
  t[62] = Key::F4;
  t[63] = Key::F5;
  t[64] = Key::F6;
  t[65] = Key::F7;
  t[66] = Key::F8;
  t[67] = Key::F9;
  t[68] = Key::F10;
  t[87] = Key::F11;
  t[88] = Key::F12;
  t[96] = Key::NumpadEnter;
  t[97] = Key::ControlRight;
  t[100] = Key::AltRight;
  t[102] = Key::Home;
  t[103] = Key::ArrowUp;
  t[104] = Key::PageUp;
  t[105] = Key::ArrowLeft;
  t[106] = Key::ArrowRight;
  t[107] = Key::End;
  t[108] = Key::ArrowDown;
  t[109] = Key::PageDown;
  t[110] = Key::Insert;
  t[111] = Key::Delete;
  t[125] = Key::MetaLeft;
  t[126] = Key::MetaRight;
  return t;
}

constexpr std::array<Key, 128> kEvdevKeys = make_evdev_table();

}  // namespace

Key key_from_x11_keycode(std::uint32_t keycode) {
  if (keycode < 8 || keycode - 8 >= kEvdevKeys.size()) return Key::Unknown;
  return kEvdevKeys[keycode - 8];
}

std::string text_from_keysym(std::uint64_t keysym) {
  char32_t c = 0;
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
    c = static_cast<char32_t>(keysym);
  } else if (keysym >= 0x1000100 && keysym <= 0x110ffff) {
    c = static_cast<char32_t>(keysym - 0x1000000);
  } else {
    return {};
  }
  std::string text;
  append_utf8(text, c);
  return text;
}

}  // namespace kovra::window

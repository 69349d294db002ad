/*
 * Maps platform key reports to the position-based Key, and typed characters to UTF-8. One table,
 * indexed by Linux input code, serves X11, whose evdev key codes are that code plus 8. It also
 * serves Windows, whose non-extended set-1 scan codes up to 88 match it. Extended scan codes and
 * virtual keys have their own switches. Utf16Text keeps a pending high surrogate across push calls
 * and gathers text until take.
 */
#include "platform/window/keys.hpp"

#include <array>
#include <utility>

#include "platform/text/unicode.hpp"

namespace kovra::window {
namespace {

// Indexed by Linux input code (0 to 127).
constexpr std::array<Key, 128> make_evdev_table() {
  // The array is value-initialized, so every code not set below maps to Key::Unknown, including 0,
  // 55 and 69 to 86.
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

// Set-1 scan codes without the extended flag are the Linux input codes below 89; with it they
// name the keys of the navigation block and the right-hand modifiers.
Key key_from_extended_scan_code(std::uint32_t code) {
  // Each case is a base scan code that arrives with the extended flag. For example, 0x48 alone is
  // table code 72, which is Unknown, but with the flag it is ArrowUp.
  switch (code) {
    case 0x1c:
      return Key::NumpadEnter;
    case 0x1d:
      return Key::ControlRight;
    case 0x38:
      return Key::AltRight;
    case 0x47:
      return Key::Home;
    case 0x48:
      return Key::ArrowUp;
    case 0x49:
      return Key::PageUp;
    case 0x4b:
      return Key::ArrowLeft;
    case 0x4d:
      return Key::ArrowRight;
    case 0x4f:
      return Key::End;
    case 0x50:
      return Key::ArrowDown;
    case 0x51:
      return Key::PageDown;
    case 0x52:
      return Key::Insert;
    case 0x53:
      return Key::Delete;
    case 0x5b:
      return Key::MetaLeft;
    case 0x5c:
      return Key::MetaRight;
    default:
      return Key::Unknown;
  }
}

Key key_from_virtual_key(std::uint32_t vk) {
  // Letters, digits and F1 to F12 rely on the contiguous order of those Key members. For example,
  // 'C' gives Key::A plus 2, which is Key::C, and 0x7b gives F1 plus 11, which is F12.
  if (vk >= 'A' && vk <= 'Z') return static_cast<Key>(static_cast<unsigned>(Key::A) + (vk - 'A'));
  if (vk >= '0' && vk <= '9') {
    return static_cast<Key>(static_cast<unsigned>(Key::Digit0) + (vk - '0'));
  }
  if (vk >= 0x70 && vk <= 0x7b) {
    return static_cast<Key>(static_cast<unsigned>(Key::F1) + (vk - 0x70));
  }
  switch (vk) {
    case 0x08:
      return Key::Backspace;
    case 0x09:
      return Key::Tab;
    case 0x0d:
      return Key::Enter;
    // The side-neutral Shift, Control and Alt codes are read as the left-hand key; only the codes
    // 0xa0 to 0xa5 below pick a side.
    case 0x10:
      return Key::ShiftLeft;
    case 0x11:
      return Key::ControlLeft;
    case 0x12:
      return Key::AltLeft;
    case 0x14:
      return Key::CapsLock;
    case 0x1b:
      return Key::Escape;
    case 0x20:
      return Key::Space;
    case 0x21:
      return Key::PageUp;
    case 0x22:
      return Key::PageDown;
    case 0x23:
      return Key::End;
    case 0x24:
      return Key::Home;
    case 0x25:
      return Key::ArrowLeft;
    case 0x26:
      return Key::ArrowUp;
    case 0x27:
      return Key::ArrowRight;
    case 0x28:
      return Key::ArrowDown;
    case 0x2d:
      return Key::Insert;
    case 0x2e:
      return Key::Delete;
    case 0x5b:
      return Key::MetaLeft;
    case 0x5c:
      return Key::MetaRight;
    case 0xa0:
      return Key::ShiftLeft;
    case 0xa1:
      return Key::ShiftRight;
    case 0xa2:
      return Key::ControlLeft;
    case 0xa3:
      return Key::ControlRight;
    case 0xa4:
      return Key::AltLeft;
    case 0xa5:
      return Key::AltRight;
    case 0xba:
      return Key::Semicolon;
    case 0xbb:
      return Key::Equal;
    case 0xbc:
      return Key::Comma;
    case 0xbd:
      return Key::Minus;
    case 0xbe:
      return Key::Period;
    case 0xbf:
      return Key::Slash;
    case 0xc0:
      return Key::Backquote;
    case 0xdb:
      return Key::BracketLeft;
    case 0xdc:
      return Key::Backslash;
    case 0xdd:
      return Key::BracketRight;
    case 0xde:
      return Key::Quote;
    default:
      return Key::Unknown;
  }
}

}  // namespace

Key key_from_x11_keycode(std::uint32_t keycode) {
  // Codes below 8 would wrap the unsigned subtraction, and codes from 136 on lie past the table;
  // both give Unknown. For example, keycode 38 reads entry 30, Key::A.
  if (keycode < 8 || keycode - 8 >= kEvdevKeys.size()) return Key::Unknown;
  return kEvdevKeys[keycode - 8];
}

std::string text_from_keysym(std::uint64_t keysym) {
  char32_t c = 0;
  // Keysyms 0x20 to 0x7e and 0xa0 to 0xff equal their Latin-1 code point. Unicode keysyms carry
  // the code point plus 0x1000000, so 0x10020ac types U+20AC.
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

Key key_from_win32(std::uint32_t virtual_key, std::uint32_t lparam) {
  // For example, lParam 0x001e0001 gives scan code 30 without the extended flag, so the table
  // answers Key::A.
  const std::uint32_t scan_code = (lparam >> 16) & 0xffu;
  const bool extended = (lparam & (1u << 24)) != 0;
  Key key = Key::Unknown;
  if (extended) {
    key = key_from_extended_scan_code(scan_code);
  } else if (scan_code <= 88) {
    key = kEvdevKeys[scan_code];
  }
  // Unknown from either scan code path falls back to the virtual key, as it does for a zero scan
  // code in posted messages.
  return key != Key::Unknown ? key : key_from_virtual_key(virtual_key);
}

void Utf16Text::push(char16_t unit) {
  const bool high = unit >= 0xd800 && unit <= 0xdbff;
  const bool low = unit >= 0xdc00 && unit <= 0xdfff;
  if (high_ != 0) {
    if (low) {
      // Joins the pair: high 0xd83d and low 0xde00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1F600.
      append(0x10000 + ((static_cast<char32_t>(high_) - 0xd800) << 10) + (unit - 0xdc00u));
      high_ = 0;
      return;
    }
    // A high surrogate followed by anything but a low one becomes U+FFFD, and the new unit is then
    // handled on its own below.
    append(0xfffd);
    high_ = 0;
  }
  if (high) {
    high_ = unit;
  } else {
    append(low ? char32_t{0xfffd} : char32_t{unit});
  }
}

std::string Utf16Text::take() {
  return std::exchange(text_, {});
}

void Utf16Text::append(char32_t c) {
  // Characters below U+0020 and DEL are dropped only after surrogates are joined, so a Ctrl+letter
  // character adds nothing to the text.
  if (c < 0x20 || c == 0x7f) return;
  append_utf8(text_, c);
}

}  // namespace kovra::window

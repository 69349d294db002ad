/*
 * Maps the home-row and upper-row letter keys to MIDI notes and shifts those notes by whole
 * octaves.
 */
#include "kovra-standalone/src/window/computer_keys.hpp"

namespace kovra::standalone {

std::optional<std::uint8_t> computer_key_base_note(window::Key key) {
  using window::Key;
  switch (key) {
    case Key::A:
      return 48;
    case Key::W:
      return 49;
    case Key::S:
      return 50;
    case Key::E:
      return 51;
    case Key::D:
      return 52;
    case Key::F:
      return 53;
    case Key::T:
      return 54;
    case Key::G:
      return 55;
    case Key::Y:
      return 56;
    case Key::H:
      return 57;
    case Key::U:
      return 58;
    case Key::J:
      return 59;
    case Key::K:
      return 60;
    case Key::O:
      return 61;
    case Key::L:
      return 62;
    case Key::P:
      return 63;
    case Key::Semicolon:
      return 64;
    default:
      return std::nullopt;
  }
}

std::uint8_t computer_key_note(std::uint8_t base, std::int8_t octave) {
  // For octaves from −3 to 3 the results run from 48 − 36 = 12 to 64 + 36 = 100, so the cast keeps
  // the value. For example, K at octave 1 gives 60 + 12 = 72.
  return static_cast<std::uint8_t>(base + 12 * octave);
}

}  // namespace kovra::standalone

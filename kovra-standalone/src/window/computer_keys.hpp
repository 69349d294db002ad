// The computer keyboard as a small MIDI keyboard: which key plays which note, in which octave
// range and at what velocity.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/window/keys.hpp"

namespace kovra::standalone {

inline constexpr std::int8_t kLowestOctave = -3;
inline constexpr std::int8_t kHighestOctave = 3;
inline constexpr std::uint8_t kComputerKeyVelocity = 102;

// The note of a computer-keyboard key at octave 0: the home row A to ; plays the white keys and
// the row above it the black keys, 17 semitones from MIDI note 48. None for other keys.
std::optional<std::uint8_t> computer_key_base_note(window::Key key);

// base + 12 x octave.
std::uint8_t computer_key_note(std::uint8_t base, std::int8_t octave);

}  // namespace kovra::standalone

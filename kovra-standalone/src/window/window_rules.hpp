// The standalone window's fixed rules: the computer keyboard's notes, the window manager's size
// hints for an editor at a scale, where the editor sits inside a larger window, and the title.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-core/src/editor.hpp"
#include "kovra-standalone/src/base/capture_source.hpp"
#include "platform/window/keys.hpp"
#include "platform/window/x11/calls.hpp"

namespace kovra::standalone {

inline constexpr std::int8_t kLowestOctave = -3;
inline constexpr std::int8_t kHighestOctave = 3;
inline constexpr std::uint8_t kComputerKeyVelocity = 102;

// The note of a computer-keyboard key at octave 0: the home row A to ; plays the white keys and
// the row above it the black keys, 17 semitones from MIDI note 48. None for other keys.
std::optional<std::uint8_t> computer_key_base_note(window::Key key);

// base + 12 x octave.
std::uint8_t computer_key_note(std::uint8_t base, std::int8_t octave);

// An editor size in physical pixels at scale s: no limit (the largest u32) becomes 0, anything
// else v x s rounded half away from zero and saturated.
std::uint32_t hint_pixels(std::uint32_t logical, double s);

// WM_NORMAL_HINTS for a resizable editor at scale s.
window::X11SizeHints editor_size_hints(EditorSize min, EditorSize max,
                                       std::optional<EditorSize> step,
                                       std::optional<EditorSize> aspect, double s);

// Where the editor's window goes inside a window of width x height: centred, never above or
// left of the corner.
struct Offset {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};
Offset centred_offset(std::uint32_t outer_width, std::uint32_t outer_height,
                      std::uint32_t inner_width, std::uint32_t inner_height);

// When the window's frame checks that the editor's window is centred. A check asks the window
// system for three geometries (on X11, three round trips to the server), so it runs on every frame
// only for a while after the window's or the editor's size changed (the editor takes a new size on
// its own thread a moment later) and from the window's first frame; otherwise twice a second, which
// still catches a size change nothing announced.
class CentringSchedule {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kFollowFor{1000};
  static constexpr std::chrono::milliseconds kQuietInterval{500};

  void size_changed(Instant now) { follow_until_ = now + kFollowFor; }
  // Whether the frame at `now` checks.
  bool due(Instant now);

 private:
  bool started_ = false;
  Instant follow_until_{};
  Instant next_quiet_check_{};
};

// The plug-in's name, with " — Mic / Audio Input" or " — Desktop Audio" for those sources.
std::string window_title(std::string_view plugin_name, CaptureSource source);

}  // namespace kovra::standalone

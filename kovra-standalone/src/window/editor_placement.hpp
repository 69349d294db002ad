// Where the plug-in's editor goes in the standalone window: the window manager's size hints for an
// editor at a scale, and the editor centred inside a larger window.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "kovra-core/src/editor.hpp"
#include "platform/window/x11/calls.hpp"

namespace kovra::standalone {

// An editor size in physical pixels at `scale`: no limit (the largest u32) becomes 0, anything
// else v x scale rounded half away from zero and saturated.
std::uint32_t hint_pixels(std::uint32_t logical, double scale);

// WM_NORMAL_HINTS for a resizable editor at `scale`.
window::X11SizeHints editor_size_hints(EditorSize min, EditorSize max,
                                       std::optional<EditorSize> step,
                                       std::optional<EditorSize> aspect, double scale);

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

}  // namespace kovra::standalone

// The X11 requests a host makes on its own top-level window: title, size hints, window manager
// functions, background, and placing a child window. Each fails quietly (a failed call ends
// that step); all of them do nothing when the window is not an X11 window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/window/window.hpp"

namespace kovra::window {

struct X11Geometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The WM_NORMAL_HINTS fields this program sets, with their flag bits.
struct X11SizeHints {
  static constexpr long kMinSize = 0x10;    // PMinSize
  static constexpr long kMaxSize = 0x20;    // PMaxSize
  static constexpr long kResizeInc = 0x40;  // PResizeInc
  static constexpr long kAspect = 0x80;     // PAspect
  static constexpr long kBaseSize = 0x100;  // PBaseSize

  long flags = 0;
  std::int32_t min_width = 0, min_height = 0;
  std::int32_t max_width = 0, max_height = 0;
  std::int32_t width_inc = 0, height_inc = 0;
  std::int32_t base_width = 0, base_height = 0;
  std::int32_t aspect_width = 0, aspect_height = 0;  // minimum = maximum aspect
  friend bool operator==(const X11SizeHints&, const X11SizeHints&) = default;
};

// Sets WM_NAME (Latin-1: characters outside it become "-" for dashes, else "?") and
// _NET_WM_NAME (UTF-8), which window managers prefer. Skipped for a title holding a zero byte.
void x11_set_title(NativeWindow window, std::string_view utf8_title);

std::optional<X11Geometry> x11_geometry(NativeWindow window, std::uint64_t of);
// The first child window (in stacking order, bottom first) of the window.
std::optional<std::uint64_t> x11_first_child(NativeWindow window);
void x11_move_window(NativeWindow window, std::uint64_t which, std::int32_t x, std::int32_t y);
void x11_set_normal_hints(NativeWindow window, const X11SizeHints& hints);
// _MOTIF_WM_HINTS offering resize, move, minimise and close, but no maximise.
void x11_remove_maximize(NativeWindow window);
void x11_set_background(NativeWindow window, unsigned long pixel);

// The Latin-1 bytes for WM_NAME (see x11_set_title).
std::string latin1_title(std::string_view utf8_title);

}  // namespace kovra::window

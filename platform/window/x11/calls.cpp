/*
 * Thin wrappers that set titles, move windows, read geometry and children, and apply size hints,
 * decoration hints and a background colour to an X11 window through the loaded libX11 functions.
 * Each function that touches the window first goes through usable(), so a NativeWindow without an
 * X11 display or window, or a process without libX11, makes the call do nothing or return an empty
 * optional. Calls that change the window end with XFlush, so the request is sent at once rather
 * than with the thread's next read.
 */
#include "platform/window/x11/calls.hpp"

#include <string>

#include "platform/text/unicode.hpp"
#include "platform/window/x11/library.hpp"

namespace kovra::window {
namespace {

// The library and display when the window is an X11 window and libX11 is there.
const X11Library* usable(NativeWindow window) {
  // A null display or zero window id means the window is not an X11 one; libX11 is then not
  // touched.
  if (window.x11_display == nullptr || window.x11_window == 0) return nullptr;
  auto lib = x11_library();
  return lib ? *lib : nullptr;
}

Display* display_of(NativeWindow window) {
  return static_cast<Display*>(window.x11_display);
}

}  // namespace

// Builds the Latin-1 form for the WM_NAME property, one byte per decoded character: code points
// below 0x100 stay as their byte, U+2010 to U+2015 become '-', and anything else, including
// invalid sequences, becomes '?'. For example "Größe—1" gives "Gr", 0xF6, 0xDF, "e-1".
std::string latin1_title(std::string_view utf8_title) {
  std::string out;
  for (std::size_t i = 0; i < utf8_title.size();) {
    const Utf8Char c = decode_utf8_at(utf8_title, i);
    i += c.length;
    if (c.valid && c.code < 0x100) {
      out.push_back(static_cast<char>(static_cast<unsigned char>(c.code)));
    } else if (c.valid && c.code >= 0x2010 && c.code <= 0x2015) {
      out.push_back('-');
    } else {
      out.push_back('?');
    }
  }
  return out;
}

void x11_set_title(NativeWindow window, std::string_view utf8_title) {
  const X11Library* lib = usable(window);
  // A title with an embedded NUL is skipped entirely, since XStoreName would cut it at the NUL
  // while the UTF-8 property would not.
  if (lib == nullptr || utf8_title.find('\0') != std::string_view::npos) return;
  Display* display = display_of(window);
  const std::string latin1 = latin1_title(utf8_title);
  lib->XStoreName(display, window.x11_window, latin1.c_str());
  // Older window managers read WM_NAME; _NET_WM_NAME carries the exact UTF-8 bytes, and is set
  // only when both atoms could be interned.
  const Atom net_wm_name = lib->XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8_string = lib->XInternAtom(display, "UTF8_STRING", False);
  if (net_wm_name != 0 && utf8_string != 0) {
    lib->XChangeProperty(display, window.x11_window, net_wm_name, utf8_string, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(utf8_title.data()),
                         static_cast<int>(utf8_title.size()));
  }
  lib->XFlush(display);
}

// `of` may be any window on this display, not only window.x11_window; the position returned is
// relative to its parent.
std::optional<X11Geometry> x11_geometry(NativeWindow window, std::uint64_t of) {
  const X11Library* lib = usable(window);
  if (lib == nullptr) return std::nullopt;
  ::Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (lib->XGetGeometry(display_of(window), of, &root, &x, &y, &width, &height, &border, &depth) ==
      0) {
    return std::nullopt;
  }
  return X11Geometry{x, y, width, height};
}

std::optional<std::uint64_t> x11_first_child(NativeWindow window) {
  const X11Library* lib = usable(window);
  if (lib == nullptr) return std::nullopt;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  const int ok =
      lib->XQueryTree(display_of(window), window.x11_window, &root, &parent, &children, &count);
  std::optional<std::uint64_t> first;
  // XQueryTree lists children in stacking order, so the first is the bottom-most one.
  if (ok != 0 && children != nullptr && count > 0) first = children[0];
  // The list is freed whenever one came back, also when the query reported failure.
  if (children != nullptr) lib->XFree(children);
  return first;
}

void x11_move_window(NativeWindow window, std::uint64_t which, std::int32_t x, std::int32_t y) {
  const X11Library* lib = usable(window);
  if (lib == nullptr) return;
  lib->XMoveWindow(display_of(window), which, x, y);
  lib->XFlush(display_of(window));
}

void x11_set_normal_hints(NativeWindow window, const X11SizeHints& hints) {
  const X11Library* lib = usable(window);
  if (lib == nullptr) return;
  XSizeHints* record = lib->XAllocSizeHints();
  if (record == nullptr) return;
  record->flags = hints.flags;
  record->min_width = hints.min_width;
  record->min_height = hints.min_height;
  record->max_width = hints.max_width;
  record->max_height = hints.max_height;
  record->width_inc = hints.width_inc;
  record->height_inc = hints.height_inc;
  record->base_width = hints.base_width;
  record->base_height = hints.base_height;
  // Equal minimum and maximum aspect ratios fix the ratio when the flags include the aspect bit.
  record->min_aspect.x = hints.aspect_width;
  record->min_aspect.y = hints.aspect_height;
  record->max_aspect.x = hints.aspect_width;
  record->max_aspect.y = hints.aspect_height;
  lib->XSetWMNormalHints(display_of(window), window.x11_window, record);
  lib->XFree(record);
  lib->XFlush(display_of(window));
}

void x11_remove_maximize(NativeWindow window) {
  const X11Library* lib = usable(window);
  if (lib == nullptr) return;
  Display* display = display_of(window);
  const Atom hints = lib->XInternAtom(display, "_MOTIF_WM_HINTS", False);
  if (hints == 0) return;
  // flags: functions given; functions: resize, move, minimise, close.
  const long values[5] = {1, 0x2E, 0, 0, 0};
  lib->XChangeProperty(display, window.x11_window, hints, hints, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(values), 5);
  lib->XFlush(display);
}

void x11_set_background(NativeWindow window, unsigned long pixel) {
  const X11Library* lib = usable(window);
  if (lib == nullptr) return;
  lib->XSetWindowBackground(display_of(window), window.x11_window, pixel);
  // A new background shows only on the next exposure; clearing repaints the whole window with it
  // now.
  lib->XClearWindow(display_of(window), window.x11_window);
  lib->XFlush(display_of(window));
}

}  // namespace kovra::window

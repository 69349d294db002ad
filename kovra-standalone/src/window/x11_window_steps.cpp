/*
 * The X11 versions of the window steps, each acting on the window's own X11 handle. Preparing the
 * window pins a fixed-size editor to the size the window already has, or drops maximise from a
 * resizable one without its creation flag, then sets the background. The editor's parent is that
 * same X11 window, and its size hints come from the editor's limits through editor_size_hints at
 * the given scale. Centring looks up the window's first child, which is taken to be the editor's
 * window, and moves it only when it sits away from the centred offset. The menu bar step does
 * nothing here.
 */
#include <algorithm>
#include <cstdint>

#include "kovra-standalone/src/window/editor_placement.hpp"
#include "kovra-standalone/src/window/window_steps.hpp"
#include "platform/window/x11/calls.hpp"

namespace kovra::standalone {

void install_menu_bar(const window::NativeWindow&, MenuHost) {}

void prepare_native_window(const window::NativeWindow& native, const Editor& /*editor*/,
                           bool can_resize, bool creation_flag) {
  // Equal minimum and maximum hints ask the window manager to offer no resizing; a geometry that
  // fails or reports zero width or height sets no hints at all.
  if (!can_resize) {
    // A fixed-size editor: the window keeps the size it opened with.
    if (auto geometry = window::x11_geometry(native, native.x11_window);
        geometry && geometry->width != 0 && geometry->height != 0) {
      window::X11SizeHints hints;
      hints.flags = window::X11SizeHints::kMinSize | window::X11SizeHints::kMaxSize;
      // The hint fields are signed 32-bit, so a width past 2147483647 is clamped to it rather than
      // turning negative; 1280 passes through unchanged.
      hints.min_width = hints.max_width =
          static_cast<std::int32_t>(std::min<std::uint32_t>(geometry->width, 2147483647u));
      hints.min_height = hints.max_height =
          static_cast<std::int32_t>(std::min<std::uint32_t>(geometry->height, 2147483647u));
      window::x11_set_normal_hints(native, hints);
    }
  } else if (!creation_flag) {
    window::x11_remove_maximize(native);
  }
  window::x11_set_background(native, 0xFF000000);
}

ParentWindow editor_parent(const window::NativeWindow& native) {
  return ParentWindow{native.x11_window};
}

void set_editor_size_hints(const window::NativeWindow& native, const Editor& editor, double scale) {
  window::x11_set_normal_hints(
      native, editor_size_hints(editor.editor_min_size(), editor.editor_max_size(),
                                editor.editor_resize_step(), editor.editor_aspect_ratio(), scale));
}

void show_window_title(const window::NativeWindow& native, std::string_view title) {
  window::x11_set_title(native, title);
}

void centre_editor_window(const window::NativeWindow& native) {
  const auto outer = window::x11_geometry(native, native.x11_window);
  // A failed query or an empty window leaves the child where it is, since no centre can be worked
  // out.
  if (!outer || outer->width == 0 || outer->height == 0) return;
  const auto child = window::x11_first_child(native);
  if (!child) return;
  const auto inner = window::x11_geometry(native, *child);
  if (!inner || inner->width == 0 || inner->height == 0) return;
  // For example, an 800 x 600 window around a 640 x 480 editor gives the offset (80, 60).
  const Offset target = centred_offset(outer->width, outer->height, inner->width, inner->height);
  // Comparing first means a child already in place costs no move request, so the check can repeat
  // every frame.
  if (inner->x != target.x || inner->y != target.y) {
    window::x11_move_window(native, *child, target.x, target.y);
  }
}

}  // namespace kovra::standalone

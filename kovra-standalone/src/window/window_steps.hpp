// What the standalone window does to its native window, which differs between the systems: the
// X11 build sets window manager hints, the title and the editor's place; the Windows build
// gives the window its editor's frame and size rules once and leaves the rest to the window
// shell. Every step does nothing for a window of the other kind.
#pragma once

#include <string_view>

#include "kovra-core/src/editor.hpp"
#include "kovra-standalone/src/window/menu_bar.hpp"
#include "platform/window/window.hpp"

namespace kovra::standalone {

// The native menu bar (Windows only; the X11 window has none), built when the window has opened,
// before its size rules: the bar's height is added to the window so the editor keeps its size.
void install_menu_bar(const window::NativeWindow& native, MenuHost host);

// When the window has opened, before the editor is placed in it: a fixed-size editor's window
// keeps its size, a resizable one offers no maximise unless the editor asks for it (its
// creation flag).
void prepare_native_window(const window::NativeWindow& native, const Editor& editor,
                           bool can_resize, bool creation_flag);

// The handle the editor opens its own window in.
ParentWindow editor_parent(const window::NativeWindow& native);

// A resizable editor's size limits at a new scale factor.
void set_editor_size_hints(const window::NativeWindow& native, const Editor& editor, double scale);

// The title, which names the capture source.
void show_window_title(const window::NativeWindow& native, std::string_view title);

// A resizable editor's window centred in a larger top-level window.
void centre_editor_window(const window::NativeWindow& native);

}  // namespace kovra::standalone

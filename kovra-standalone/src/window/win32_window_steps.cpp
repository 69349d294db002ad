#include <cstdint>

#include "kovra-standalone/src/window/window_steps.hpp"
#include "platform/window/win32/sizing.hpp"

namespace kovra::standalone {

void prepare_native_window(const window::NativeWindow& native, const Editor& editor,
                           bool can_resize, bool creation_flag) {
  window::WindowSizing sizing;
  if (can_resize) {
    const EditorSize min = editor.editor_min_size();
    const EditorSize max = editor.editor_max_size();
    const auto aspect = editor.editor_aspect_ratio();
    sizing = {aspect ? 1u : 0u,
              aspect ? aspect->width : 0u,
              aspect ? aspect->height : 0u,
              min.width,
              min.height,
              max.width,
              max.height};
  } else {
    const EditorSize size = editor.editor_size();
    sizing = {0, 0, 0, size.width, size.height, size.width, size.height};
  }
  // The rules follow the window's DPI by themselves: no step is needed when the scale changes.
  window::apply_window_sizing(native, sizing, can_resize, creation_flag);
  window::set_window_icon(native);
}

ParentWindow editor_parent(const window::NativeWindow& native) {
  // The editor's window shell takes the HWND as a number.
  return ParentWindow{reinterpret_cast<std::uintptr_t>(native.win32_window)};
}

void set_editor_size_hints(const window::NativeWindow&, const Editor&, double) {}

// The Windows title stays the plug-in's name whatever the capture source.
void show_window_title(const window::NativeWindow&, std::string_view) {}

// The editor's window sits at the client area's corner, where the window shell put it.
void centre_editor_window(const window::NativeWindow&) {}

}  // namespace kovra::standalone

// The frame style and size rules of a top-level window on Windows. (The header names no
// Windows type, so code built for both systems may include it; only the Windows build defines
// the function.)
#pragma once

#include "platform/window/size_rules.hpp"
#include "platform/window/window.hpp"

namespace kovra::window {

// A resizable editor's window loses its maximise box unless `maximizable`; a fixed one loses
// its sizing frame and its minimise and maximise boxes. From then on the window's client area
// keeps within `sizing` (at the window's DPI, looked up each time, so a move to another monitor
// rescales the limits), also for the current size. Nothing happens for a window without HWND.
void apply_window_sizing(NativeWindow window, const WindowSizing& sizing, bool resizable,
                         bool maximizable);

// The big and small icons from the program's icon resource 1; without one (or without HWND) the
// window keeps its class icon.
void set_window_icon(NativeWindow window);

}  // namespace kovra::window

// What the X11 and the Win32 window shells share. Internal to the window shell.
#pragma once

namespace kovra::window {

bool valid_scale(double scale);

// "Window thread panicked: <what>" on standard error.
void report_window_panic(const char* what);

}  // namespace kovra::window

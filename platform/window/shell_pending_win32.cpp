// TEMPORARY until the Win32 window shell lands: the Windows build opens no window (the program
// says so and points to --headless), and the X11 requests on a window do nothing, as they do
// for any window that is not an X11 one.
#include "platform/window/window.hpp"
#include "platform/window/x11_calls.hpp"

namespace kovra::window {

std::optional<double> kovra_scale_env() {
  return std::nullopt;
}

double system_scale(void* /*x11_display*/) {
  return 1.0;
}

std::optional<std::string> window_system_unavailable() {
  return std::string("this Windows build has no window shell yet");
}

Status open_window(const WindowOptions& /*options*/, HandlerBuilder /*build*/) {
  return Error{"this Windows build has no window shell yet"};
}

Result<std::unique_ptr<ChildWindow>> open_child_window(std::uint64_t /*parent*/,
                                                       const WindowOptions& /*options*/,
                                                       HandlerBuilder /*build*/) {
  return Error{"this Windows build has no window shell yet"};
}

void x11_set_title(NativeWindow /*window*/, std::string_view /*utf8_title*/) {}
std::optional<X11Geometry> x11_geometry(NativeWindow /*window*/, std::uint64_t /*of*/) {
  return std::nullopt;
}
std::optional<std::uint64_t> x11_first_child(NativeWindow /*window*/) {
  return std::nullopt;
}
void x11_move_window(NativeWindow /*window*/, std::uint64_t /*which*/, std::int32_t /*x*/,
                     std::int32_t /*y*/) {}
void x11_set_normal_hints(NativeWindow /*window*/, const X11SizeHints& /*hints*/) {}
void x11_remove_maximize(NativeWindow /*window*/) {}
void x11_set_background(NativeWindow /*window*/, unsigned long /*pixel*/) {}

}  // namespace kovra::window

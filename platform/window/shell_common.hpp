// What the X11 and the Win32 window shells share. Internal to the window shell.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/window/window.hpp"

namespace kovra::window {

// A window's physical size and scale factor, and what its handler was last told of them.
class SizeReport {
 public:
  std::uint32_t width = 1;  // physical pixels
  std::uint32_t height = 1;
  double scale = 1.0;

  bool changed_since_report() const {
    return width != reported_width_ || height != reported_height_ || scale != reported_scale_;
  }
  // The resize event for the current size and scale, which are then the last reported.
  WindowResized take_report();
  // Adopts a valid new factor and answers the logical size to keep; none for an invalid factor
  // or the current one.
  std::optional<std::pair<double, double>> adopt_scale(double new_scale);

 private:
  std::uint32_t reported_width_ = 0;
  std::uint32_t reported_height_ = 0;
  double reported_scale_ = 0.0;
};

bool valid_scale(double scale);

// "Window thread panicked: <what>" on standard error.
void report_window_panic(const char* what);

}  // namespace kovra::window

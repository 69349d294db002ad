/*
 * Shared by the window shells: scale validation, the size bookkeeping that turns physical pixels
 * into resize events, and the KOVRA_SCALE override, which counts only when it parses as a finite
 * positive number.
 */
#include "platform/window/shell_common.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/number_text.hpp"
#include "platform/window/window.hpp"

namespace kovra::window {

bool valid_scale(double scale) {
  return std::isfinite(scale) && scale > 0.0;
}

WindowResized SizeReport::take_report() {
  reported_width_ = width;
  reported_height_ = height;
  reported_scale_ = scale;
  // The logical size is the physical size over the scale; for example, 1920 x 1080 at 1.5 gives
  // 1280 x 720.
  return {width / scale, height / scale, width, height, scale};
}

std::optional<std::pair<double, double>> SizeReport::adopt_scale(double new_scale) {
  if (!valid_scale(new_scale) || new_scale == scale) return std::nullopt;
  // Taken with the old factor, so the caller can keep the same logical size under the new one.
  const std::pair<double, double> logical{width / scale, height / scale};
  scale = new_scale;
  return logical;
}

void report_window_panic(const char* what) {
  std::fprintf(stderr, "Window thread panicked: %s\n", what);
  std::fflush(stderr);
}

std::optional<double> kovra_scale_env() {
  const char* text = std::getenv("KOVRA_SCALE");
  if (text == nullptr) return std::nullopt;
  auto value = parse_f64_text(text);
  if (!value || !valid_scale(*value)) return std::nullopt;
  return *value;
}

}  // namespace kovra::window

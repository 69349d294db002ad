/*
 * Validates editor scales, keeps the last valid scale any window reported in a process-wide
 * atomic, and picks the platform scale from window::kovra_scale_env, then that stored scale, then
 * 1.0. Invalid values never reach the atomic, so a zero there means no window has reported yet;
 * bad values are instead formatted for a warning.
 */
#include "kovra-gui-bridge/src/editor_scale.hpp"

#include <atomic>
#include <cmath>
#include <string>

#include "platform/process/log.hpp"
#include "platform/window/window.hpp"

namespace kovra::gui {
namespace {

// 0 until a window reports a valid scale (0 itself is never valid).
std::atomic<double> last_scale{0.0};

std::string debug_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // std::to_string prints six decimals, so 1.500000 is trimmed to 1.5 and 2.000000 stops at 2.0.
  std::string text = std::to_string(value);
  // Shortest form that keeps one decimal, like "1.5" or "-1.0".
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

}  // namespace

bool is_valid_scale(double scale) {
  return std::isfinite(scale) && scale > 0.0;
}

std::optional<double> last_window_scale() {
  const double value = last_scale.load(std::memory_order_relaxed);
  if (!is_valid_scale(value)) return std::nullopt;
  return value;
}

void set_last_window_scale(double scale) {
  if (is_valid_scale(scale)) last_scale.store(scale, std::memory_order_relaxed);
}

double platform_scale() {
  if (auto forced = window::kovra_scale_env()) return *forced;
  if (auto reported = last_window_scale()) return *reported;
  return 1.0;
}

void warn_bad_scale(double value) {
  log_warning(kPlatformLogTarget, "EditorScale::set ignored a bad value (" + debug_number(value) +
                                      "); expected finite, positive f64");
}

}  // namespace kovra::gui

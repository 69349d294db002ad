/*
 * Builds the rulers' numbers and text: the first ruler step in kRulerStepsSeconds whose ticks lie
 * at least kRulerMinSpacing points apart, elapsed-time labels, clip lengths in tenths of a second,
 * and colours scaled by a factor.
 */
#include "src/ui/rulers.hpp"

#include <cinttypes>
#include <cstdio>

namespace quorvane {

std::optional<double> ruler_step_seconds(std::uint32_t sample_rate, double frames_per_point) {
  const auto rate = static_cast<double>(sample_rate);
  // Steps are tried in table order and the first wide enough wins; none wide enough gives no step.
  for (const double step : kRulerStepsSeconds) {
    if (step * rate / frames_per_point >= static_cast<double>(kRulerMinSpacing)) return step;
  }
  return std::nullopt;
}

std::string elapsed_label(double seconds) {
  // Under 0.05 s the label reads "now"; otherwise whole seconds, rounded.
  if (seconds < 0.05) return "now";
  const auto whole = kovra::saturate_round<std::uint64_t>(seconds);
  char text[48];
  if (whole < 60) {
    std::snprintf(text, sizeof text, "-%" PRIu64 "s", whole);
  } else {
    // From a minute on it reads minutes and seconds: 125 s gives "-2:05".
    std::snprintf(text, sizeof text, "-%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
  }
  return text;
}

std::string format_clip_duration(std::uint64_t frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) return "0:00.0";
  const double seconds = static_cast<double>(frames) / static_cast<double>(sample_rate);
  // Rounding to tenths before splitting keeps 59.96 s from reading 0:60.0: it becomes 600 tenths,
  // "1:00.0".
  const auto tenths = kovra::saturate_round<std::uint64_t>(seconds * 10.0);
  const std::uint64_t minutes = tenths / 600;
  const std::uint64_t rest = tenths % 600;
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%" PRIu64, minutes, rest / 10,
                rest % 10);
  return text;
}

std::array<std::uint8_t, 4> scale_rgba(std::array<std::uint8_t, 4> rgba, float factor) {
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Rounds half up, then clamps to a byte.
    const float scaled = std::floor(static_cast<float>(rgba[i]) * factor + 0.5f);
    out[i] = kovra::saturate_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
  }
  return out;
}

}  // namespace quorvane

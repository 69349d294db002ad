/*
 * Computes what the rulers and grid show: the time step whose ticks are far enough apart, how many
 * decimals a label needs, and the text of elapsed and clip times. It also computes how far apart
 * bar numbers must lie, digit counts and scaled grid colours. The header templates call these
 * helpers while they walk ticks and grid lines.
 */
#include "src/ui/widgets/rulers.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace quorvane {

std::optional<double> ruler_step_seconds(std::uint32_t sample_rate, double frames_per_point) {
  const auto rate = static_cast<double>(sample_rate);
  for (const double step : kRulerStepsSeconds) {
    // Ticks lie step × rate / fpp points apart, and the steps are in ascending order, so the first
    // one reaching 72 is the finest. For example, at 48000 Hz and 1000 frames a point, 1 s gives
    // 48 points and 2 s gives 96, so the step is 2 s.
    if (step * rate / frames_per_point >= static_cast<double>(kRulerMinSpacing)) return step;
  }
  return std::nullopt;
}

std::uint64_t elapsed_label_unit(double step) {
  // Decimals the step needs: none for whole seconds, one for 0.1 and 0.5, two for 0.25.
  std::uint64_t unit = 1;
  // Multiplies by ten until step × unit is whole, at most twice: 0.5 stops at 10, while 0.25 goes
  // 2.5 and then 25, ending at 100. The 1e-9 tolerance absorbs the float error in a product like
  // 0.1 × 10.
  for (int decimals = 0;
       decimals < 2 && std::fabs(step * static_cast<double>(unit) -
                                 std::round(step * static_cast<double>(unit))) > 1e-9;
       ++decimals) {
    unit *= 10;
  }
  return unit;
}

std::string elapsed_label(double seconds, double step) {
  if (seconds < kNowLabelSeconds) return "now";
  const std::uint64_t unit = elapsed_label_unit(step);
  const int decimals = unit == 1 ? 0 : unit == 10 ? 1 : 2;
  // Rounded before minutes and seconds are split, so 59.96 s never reads "0:60".
  const auto units = kovra::saturate_round<std::uint64_t>(seconds * static_cast<double>(unit));
  const std::uint64_t whole = units / unit;
  const std::uint64_t fraction = units % unit;
  char text[64];
  char tail[24] = "";  // holds any 64-bit value; the fraction is under 100
  // The fraction is zero-padded to the decimals, so fraction 5 with two decimals reads ".05".
  if (decimals > 0) std::snprintf(tail, sizeof tail, ".%0*" PRIu64, decimals, fraction);
  if (whole < 60) {
    std::snprintf(text, sizeof text, "-%" PRIu64 "%ss", whole, tail);
  } else {
    // With step 0.25 and 75.25 s there are 7525 units, giving whole 75 and fraction 25, which
    // reads "-1:15.25".
    std::snprintf(text, sizeof text, "-%" PRIu64 ":%02" PRIu64 "%s", whole / 60, whole % 60, tail);
  }
  return text;
}

std::string format_clip_duration(std::uint64_t frames, std::uint32_t sample_rate) {
  // A rate of 0 would divide by zero.
  if (sample_rate == 0) return "0:00.0";
  const double seconds = static_cast<double>(frames) / static_cast<double>(sample_rate);
  // 600 tenths make a minute: 65.3 s gives 653 tenths, which is 1 minute with 53 left, and reads
  // "1:05.3".
  const auto tenths = kovra::saturate_round<std::uint64_t>(seconds * 10.0);
  const std::uint64_t minutes = tenths / 600;
  const std::uint64_t rest = tenths % 600;
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%" PRIu64, minutes, rest / 10,
                rest % 10);
  return text;
}

double bar_label_stride(double bar_points, double line_stride, float label_width) {
  // The negated comparisons also catch NaN widths and strides.
  if (!(bar_points > 0.0) || !(line_stride >= 1.0)) return 1.0;
  // A label width of 0 needs no room, so the loop below keeps the stride as it is.
  const double needed = label_width > 0.0f ? static_cast<double>(label_width + kBarLabelGap) : 0.0;
  double every = line_stride;
  // Bounded: past 2^40 bars apart nothing is in view to number anyway.
  for (int i = 0; i < 40 && every * bar_points < needed; ++i) every *= 2.0;
  return every;
}

int decimal_digits(std::uint64_t value) {
  int digits = 1;
  // Zero counts as one digit.
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

std::array<std::uint8_t, 4> scale_rgba(std::array<std::uint8_t, 4> rgba, float factor) {
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Rounds half up and clamps before the byte cast, so a factor above 1 stops at 255.
    const float scaled = std::floor(static_cast<float>(rgba[i]) * factor + 0.5f);
    out[i] = kovra::saturate_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
  }
  return out;
}

}  // namespace quorvane

/*
 * Computes the header values that need no drawing: the dB text for an input peak, the normalized
 * value of a choice index, and the span left for the status line between the fixed-width title and
 * meter blocks.
 */
#include "src/ui/panels/header_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane {

std::string input_level_text(float peak) {
  // The negated comparison sends NaN, zero, negatives and any peak up to 0.000001 (−120 dB) to the
  // −∞ text.
  if (!(peak > 0.000001f)) return "IN -\u221e dB";
  const float db = 20.0f * std::log10(peak);
  char text[48];
  std::snprintf(text, sizeof text, "IN %.1f dB", static_cast<double>(db));
  std::string out = text;
  // A level a hair under full scale would otherwise read "-0.0".
  if (out == "IN -0.0 dB") out = "IN 0.0 dB";
  return out;
}

double choice_normalized(std::uint32_t index, std::uint32_t count) {
  if (count < 2) return 0.0;
  // An index past the end clamps to the last entry; e.g. index 2 of 5 entries gives 2 / 4 = 0.5.
  return static_cast<double>(std::min(index, count - 1)) / static_cast<double>(count - 1);
}

std::optional<HeaderSpan> status_span(float content_left, float content_right) {
  const HeaderSpan span{content_left + 228.0f, content_right - 268.0f};
  if (!(span.right > span.left)) return std::nullopt;
  return span;
}

}  // namespace quorvane

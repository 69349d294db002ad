// The header's texts and values that do not depend on drawing: the input level readout, the
// value a "Buffer Length" choice sends, and where the status line may go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

// "IN -∞ dB" up to 0.000001 (and for NaN), else "IN " + 20 log10(v) with one decimal + " dB".
std::string input_level_text(float peak);

// The normalized value sent for choice `index` of a choice parameter with `count` entries:
// min(index, count - 1) / (count - 1).
double choice_normalized(std::uint32_t index, std::uint32_t count);

// The middle of the header between the title block and the meter block: from left + 228 to
// right - 268, or none when that leaves no positive width.
struct HeaderSpan {
  float left = 0.0f;
  float right = 0.0f;
};
std::optional<HeaderSpan> status_span(float content_left, float content_right);

}  // namespace quorvane

// Gain in decibels over a range, with optional hard clipping to [-1, 1].
#pragma once

#include <cstdint>
#include <optional>

#include "src/model.hpp"

namespace quorvane {

enum class GainStatus : std::uint8_t { Applied = 0, EmptyRange = 1, NoChange = 2, Invalid = 3 };

struct GainResult {
  GainStatus status = GainStatus::Invalid;
  // The linear factor used; the decibel value when no factor was computed (empty range or a
  // decibel value that is not finite).
  float value = 0.0f;
};

// All or nothing: every sample of the range is checked before any is written.
GainResult apply_gain(ClipBuffer& clip, std::optional<FrameRange> selection, bool clip_pcm,
                      float gain_db);

}  // namespace quorvane

// Gain in decibels over a range, with optional hard clipping to [-1, 1].
#pragma once

#include <cstdint>
#include <optional>

#include "src/clip_buffer.hpp"

namespace quorvane {

// What happens to samples scaled past full scale: kept as they are, or hard-clipped to [-1, 1].
enum class PastFullScale : std::uint8_t { Keep, HardClip };

inline PastFullScale past_full_scale(bool hard_clip) {
  return hard_clip ? PastFullScale::HardClip : PastFullScale::Keep;
}

enum class GainStatus : std::uint8_t { Applied = 0, EmptyRange = 1, NoChange = 2, Invalid = 3 };

struct GainResult {
  GainStatus status = GainStatus::Invalid;
  // The linear factor used; the decibel value when no factor was computed (empty range or a
  // decibel value that is not finite).
  float value = 0.0f;
};

// All or nothing: every sample of the range is checked before any is written.
GainResult apply_gain(ClipBuffer& clip, std::optional<FrameRange> selection,
                      PastFullScale past_full_scale, float gain_db);

}  // namespace quorvane

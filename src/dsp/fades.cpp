/*
 * Scales a frame range by a rising or falling gain curve, one gain per frame, applied to all of
 * its channels.
 */
#include "src/dsp/fades.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane {

float fade_curve_gain(FadeCurve curve, float input) {
  switch (curve) {
    case FadeCurve::Lin:
      return input;
    case FadeCurve::Pow:
      // A quarter sine: input 0.5 gives about 0.707.
      return std::sin(input * 1.5707964f);
    case FadeCurve::SCurve:
      break;
  }
  // Smoothstep 3x² − 2x³, used for unknown values too: input 0.5 gives 0.5, and 0.25 gives
  // 0.15625.
  return (3.0f - 2.0f * input) * (input * input);
}

bool apply_fade(ClipBuffer& clip, std::size_t start, std::size_t end, FadeDirection direction,
                FadeCurve curve) {
  const bool fade_out = direction == FadeDirection::Out;
  const std::size_t clamped_end = std::min(end, clip.frames);
  // Consistency is required so that the frames of the range lie inside the samples.
  if (start >= clamped_end || clip.channels == 0 || !clip_is_consistent(clip)) return false;
  const std::size_t n = clamped_end - start;
  for (std::size_t i = 0; i < n; ++i) {
    float x = fade_out ? 1.0f : 0.0f;
    // Positions run from 0 to 1 inclusive: five frames give 0, 0.25, 0.5, 0.75, 1. A single frame
    // gets 1 in a fade-out, which is then inverted to 0.
    if (n > 1) x = static_cast<float>(i) / static_cast<float>(n - 1);
    const float position = std::fmin(x, 1.0f);
    const float input = fade_out ? std::clamp(1.0f - position, 0.0f, 1.0f) : position;
    const float gain = fade_curve_gain(curve, input);
    float* frame = clip.samples.data() + (start + i) * clip.channels;
    for (std::size_t c = 0; c < clip.channels; ++c) frame[c] *= gain;
  }
  return true;
}

}  // namespace quorvane

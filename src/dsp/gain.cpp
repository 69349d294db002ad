/*
 * Scales a chosen or resolved range by a decibel gain, with optional hard clipping. Nothing is
 * written until a first pass proves every sample and its scaled value finite and finds whether
 * anything would change.
 */
#include "src/dsp/gain.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane {

GainResult apply_gain(ClipBuffer& clip, std::optional<FrameRange> selection,
                      PastFullScale past_full_scale, float gain_db) {
  const bool clip_pcm = past_full_scale == PastFullScale::HardClip;
  if (!std::isfinite(gain_db)) return GainResult{GainStatus::Invalid, gain_db};
  const FrameRange range = resolve_edit_range(clip, selection);
  if (clip.channels == 0 || range.start >= range.end) {
    return GainResult{GainStatus::EmptyRange, gain_db};
  }
  // 6 dB gives a factor of about 1.995; -6 dB gives about 0.501.
  const float factor = std::pow(10.0f, gain_db / 20.0f);
  if (!std::isfinite(factor)) return GainResult{GainStatus::Invalid, factor};
  // A clip whose samples do not cover the range is refused rather than read past its end.
  if (!clip_is_consistent(clip)) return GainResult{GainStatus::Invalid, factor};

  const auto new_value = [clip_pcm, factor](float x) {
    const float y = x * factor;
    return clip_pcm ? std::fmin(std::fmax(y, -1.0f), 1.0f) : y;
  };
  float* first = clip.samples.data() + range.start * clip.channels;
  float* last = clip.samples.data() + range.end * clip.channels;
  bool changes = false;
  for (const float* p = first; p != last; ++p) {
    // A finite sample that overflows when scaled fails the whole edit before any write.
    if (!std::isfinite(*p) || !std::isfinite(*p * factor)) {
      return GainResult{GainStatus::Invalid, factor};
    }
    // With hard clipping, a full-scale sample raised further stays at 1.0, so a range already at
    // the rails can report NoChange.
    changes = changes || new_value(*p) != *p;
  }
  if (!changes) return GainResult{GainStatus::NoChange, factor};
  std::transform(first, last, first, new_value);
  return GainResult{GainStatus::Applied, factor};
}

}  // namespace quorvane

/*
 * Reverses a clip's frame range in place, swapping whole frames inward from both ends.
 */
#include "src/dsp/reverse.hpp"

#include <algorithm>

namespace quorvane {

bool reverse_range(ClipBuffer& clip, std::optional<FrameRange> selection) {
  if (!clip_is_consistent(clip)) return false;
  const FrameRange range = resolve_edit_range(clip, selection);
  if (range.end - range.start < 2) return false;
  const std::size_t channels = clip.channels;
  float* samples = clip.samples.data();
  for (std::size_t a = range.start, b = range.end - 1; a < b; ++a, --b) {
    // Each swap exchanges all channels of frames a and b; an odd range's middle frame stays.
    std::swap_ranges(samples + a * channels, samples + (a + 1) * channels, samples + b * channels);
  }
  return true;
}

}  // namespace quorvane

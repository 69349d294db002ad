// Clips with recognisable samples for the clip editing tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/clip_buffer.hpp"

namespace quorvane::testing {

// Every sample tells where it came from: frame f of channel c holds f + c / 10 (+ offset), so a
// moved, lost or doubled frame shows in a comparison.
inline ClipBuffer ramp_clip(std::size_t frames, std::size_t channels = 2,
                            std::uint32_t sample_rate = 48000, std::uint64_t source_start = 0,
                            float offset = 0.0f) {
  ClipBuffer clip;
  clip.channels = channels;
  clip.frames = frames;
  clip.sample_rate = sample_rate;
  clip.source_start = source_start;
  clip.source_end = source_start + frames;
  clip.samples.reserve(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      clip.samples.push_back(static_cast<float>(f) + static_cast<float>(c) * 0.1f + offset);
    }
  }
  return clip;
}

// The samples of frames [start, end) of a clip.
inline std::vector<float> frames_of(const ClipBuffer& clip, std::size_t start, std::size_t end) {
  return {clip.samples.begin() + static_cast<std::ptrdiff_t>(start * clip.channels),
          clip.samples.begin() + static_cast<std::ptrdiff_t>(end * clip.channels)};
}

}  // namespace quorvane::testing

// Ten minutes of stereo audio at 48 kHz whose level swells, so loudness gates have something to
// do, for benchmarks of the clip edits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "src/clip_buffer.hpp"

namespace quorvane::bench {

inline constexpr std::uint32_t kClipRate = 48000;
inline constexpr double kClipSeconds = 600.0;

inline ClipBuffer ten_minutes_of_music_like_audio() {
  ClipBuffer clip;
  clip.channels = 2;
  clip.frames = static_cast<std::size_t>(kClipSeconds) * kClipRate;
  clip.sample_rate = kClipRate;
  clip.source_end = clip.frames;
  clip.samples.resize(clip.frames * 2);
  for (std::size_t f = 0; f < clip.frames; ++f) {
    const double t = static_cast<double>(f) / kClipRate;
    const double level = 0.3 + 0.25 * std::sin(2.0 * std::numbers::pi * 0.1 * t);
    clip.samples[2 * f] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 220.0 * t));
    clip.samples[2 * f + 1] =
        static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 330.0 * t));
  }
  return clip;
}

}  // namespace quorvane::bench

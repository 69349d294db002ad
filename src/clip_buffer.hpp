// The clip in memory: what the clip editor shows, edits, auditions and saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/numeric.hpp"

namespace quorvane {

// Interleaved 32-bit float audio: the sample of channel c in frame f sits at f * channels + c.
// Invariant: channels * frames == samples.size(). Operations that rely on it check it first
// (with an overflow-safe product) and refuse a clip that breaks it instead of touching audio.
struct ClipBuffer {
  std::vector<float> samples;
  std::size_t channels = 0;
  std::size_t frames = 0;
  // Absolute frame range of the recording the clip came from; [0, frames) for files.
  std::uint64_t source_start = 0;
  std::uint64_t source_end = 0;
  std::uint32_t sample_rate = 0;

  bool operator==(const ClipBuffer&) const = default;
};

// A half-open frame range [start, end).
struct FrameRange {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const FrameRange&) const = default;
};

// a * b, or nothing when the product does not fit a machine word.
inline std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b) {
  std::size_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// a + b, or nothing when the sum does not fit a machine word.
inline std::optional<std::size_t> checked_add(std::size_t a, std::size_t b) {
  std::size_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

// At least one channel and channels * frames (without overflow) equal to the sample count.
inline bool clip_is_consistent(const ClipBuffer& clip) {
  if (clip.channels == 0) return false;
  const auto count = checked_mul(clip.channels, clip.frames);
  return count && *count == clip.samples.size();
}

// After a length change the source range runs from source_start over the new frame count.
inline void update_source_end(ClipBuffer& clip) {
  clip.source_end = kovra::saturating_add<std::uint64_t>(clip.source_start, clip.frames);
}

// The frames [start, min(end, frames)) of an edit's selection, or the whole clip without one.
// The range is empty (start == end) when the selection starts at or past the clamped end.
inline FrameRange resolve_edit_range(const ClipBuffer& clip, std::optional<FrameRange> selection) {
  if (!selection) return FrameRange{0, clip.frames};
  const std::size_t end = selection->end < clip.frames ? selection->end : clip.frames;
  return FrameRange{selection->start < end ? selection->start : end, end};
}

}  // namespace quorvane

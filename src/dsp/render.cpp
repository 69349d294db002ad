#include "src/dsp/render.hpp"

#include <algorithm>
#include <atomic>

#include "platform/numeric.hpp"

namespace quorvane {

namespace {

ClipBuffer empty_clip(const RingStorage& ring, std::uint32_t sample_rate) {
  ClipBuffer clip;
  clip.channels = static_cast<std::size_t>(ring.channels());
  clip.sample_rate = sample_rate;
  return clip;
}

// Positions below this may have been overwritten by now: the writer claims a position before
// storing it, and position p shares its cell with p + capacity.
std::uint64_t intact_from(const RingStorage& ring) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return kovra::saturating_sub(ring.write_claim(), ring.capacity());
}

}  // namespace

ClipBuffer render_ring_range(const RingStorage& ring, std::uint64_t write_position,
                             std::uint64_t start, std::uint64_t end, std::uint32_t sample_rate) {
  // A ring a resize just installed holds only what the resize copied until the audio thread has
  // taken it over: the rest would read as silence.
  write_position = ring_readable_until(ring, write_position);
  const std::uint64_t capacity = ring.capacity();
  const std::uint64_t first = std::max(start, kovra::saturating_sub(write_position, capacity));
  const std::uint64_t last = std::min(end, write_position);
  if (capacity == 0 || first >= last) return empty_clip(ring, sample_rate);

  const std::uint64_t channels = ring.channels();
  const auto frames = static_cast<std::size_t>(last - first);
  ClipBuffer clip = empty_clip(ring, sample_rate);
  clip.samples.resize(frames * static_cast<std::size_t>(channels));
  for (std::uint64_t c = 0; c < channels; ++c) {
    for (std::size_t f = 0; f < frames; ++f) {
      clip.samples[f * channels + c] = ring.sample(c, first + f);
    }
  }

  // The mend for a range that reaches back to the oldest held frames: whatever the writer
  // reached during the copy is cut off the front.
  const std::uint64_t kept_from = std::max(first, intact_from(ring));
  if (kept_from >= last) return empty_clip(ring, sample_rate);
  const auto dropped = static_cast<std::size_t>(kept_from - first);
  clip.samples.erase(clip.samples.begin(),
                     clip.samples.begin() + static_cast<std::ptrdiff_t>(dropped * channels));
  clip.frames = frames - dropped;
  clip.source_start = kept_from;
  clip.source_end = last;
  return clip;
}

}  // namespace quorvane

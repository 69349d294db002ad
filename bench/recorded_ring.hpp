// A full stereo ring of a given length at 48 kHz, recorded through the recorder's own write path
// (a swept tone), for benchmarks of what reads the ring.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/dsp/ring.hpp"

namespace quorvane::bench {

inline constexpr std::uint64_t kBenchRate = 48000;

inline std::shared_ptr<RingStorage> full_stereo_ring(std::uint64_t minutes) {
  const std::uint64_t frames = minutes * 60 * kBenchRate;
  const std::uint64_t capacity = (frames + kRingGranule - 1) / kRingGranule * kRingGranule;
  auto ring = ring_new(2, capacity, minutes);
  RingPeakState peaks;
  std::vector<StereoFrame> block(4096);
  for (std::uint64_t at = 0; at < capacity; at += block.size()) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      const auto t = static_cast<float>(at + i);
      block[i] = {0.5f * std::sin(t * 0.01f), 0.3f * std::sin(t * 0.0007f)};
    }
    ring_record(*ring, peaks, at, block);
  }
  return ring;
}

}  // namespace quorvane::bench

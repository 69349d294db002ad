#include "kovra-standalone/src/capture/capture_ring.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

// No device delivers blocks anywhere near this long; a larger --buffer must not make the ring
// (128 bytes a slot) ask for gigabytes.
constexpr std::uint64_t kLongestRingBlock = 65536;
// Two seconds, but no more frames than this (16 MiB of slots) at high rates.
constexpr std::uint64_t kLongestStallFrames = 131072;

}  // namespace

std::size_t capture_ring_capacity(double sample_rate, std::uint64_t max_block) {
  const std::uint64_t stall =
      std::min(saturate_cast<std::uint64_t>(sample_rate) * 2, kLongestStallFrames);
  const std::uint64_t two_blocks = 2 * std::min(max_block, kLongestRingBlock);
  return std::max<std::size_t>(1, saturate_cast<std::size_t>(std::max(stall, two_blocks)));
}

}  // namespace kovra::standalone

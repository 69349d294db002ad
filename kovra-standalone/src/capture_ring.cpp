/*
 * Sizes the capture ring at a tenth of the sample rate, so 48000 gives 4800, and never less than
 * one.
 */
#include "kovra-standalone/src/capture_ring.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/numeric.hpp"

namespace kovra::standalone {

std::size_t capture_ring_capacity(double sample_rate) {
  const std::uint64_t tenth = saturate_cast<std::uint64_t>(sample_rate) / 10;
  return std::max<std::size_t>(1, saturate_cast<std::size_t>(tenth));
}

}  // namespace kovra::standalone

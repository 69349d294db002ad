// The per-sample work of recording a chunk, in one pass over the host's input: every sample is
// sanitised once, then stored into the ring and into the outputs, and taken into the running
// min/max of its 64-frame block and into the chunk's input peak. On x86-64 the pass handles four
// frames per step with SSE2 and has no branch per sample; which stores it makes is decided once
// per call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "src/dsp/ring.hpp"

namespace quorvane {

// What a sample becomes on its way into the ring and the outputs: infinities, NaNs, zeros
// (-0.0 included) and subnormals all become +0.0, so nothing downstream sees them.
inline float sanitize_sample(float x) {
  const std::uint32_t exponent = std::bit_cast<std::uint32_t>(x) & 0x7f800000u;
  return exponent != 0 && exponent != 0x7f800000u ? x : 0.0f;
}

// Where one pass stores the sanitised samples; a null pointer is skipped. Recording is on when
// ring_left is set (ring_right then says whether the ring has a second channel).
struct PassTargets {
  float* ring_left = nullptr;
  float* ring_right = nullptr;
  float* out_left = nullptr;
  float* out_right = nullptr;
};

// For i < frames: l = sanitize_sample(left[i]), r = sanitize_sample(right[i]) (left and right
// may be the same array, and an output may be the input itself); l and r are stored at index i
// of the targets that are set. While recording, `extremes` (min left, max left, min right,
// max right; none of them NaN) takes l and r in. Returns the largest |l| and |r|, or 0.
//
// The ring's cells are read by other threads without locks. On x86-64 they are written with
// plain vector stores, which never tear a 4-byte cell and which the hardware makes visible in
// program order: the writer calls record_pass_fence after raising its write claim and again
// before it publishes anything that tells readers the cells are written, so the compiler keeps
// that order too. Elsewhere, and under ThreadSanitizer, each cell is stored as a release atomic,
// as the readers' loads expect.
float record_pass(const float* left, const float* right, std::size_t frames,
                  const PassTargets& targets, PeakEntry& extremes);

// Orders record_pass's ring stores with the stores around them (a compiler barrier: x86-64
// keeps stores in order, and the atomic stores of other builds need nothing more).
void record_pass_fence();

// Whether record_pass runs the SIMD form in this build (tests report it).
bool record_pass_is_vectorised();

}  // namespace quorvane

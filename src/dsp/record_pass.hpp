// The per-sample work of recording a chunk, in one pass over the host's input: every sample is
// sanitised once, then stored into the ring and into the outputs, and taken into the running
// min/max of its 64-frame block and into the chunk's input peak. On x86-64 the pass handles four
// or eight frames per step (SSE2 or AVX2) and has no branch per sample; which stores it makes is
// decided once per call.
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

// Where record_blocks keeps a stretch's peak tables: the 64-frame table's cells from the block
// of the stretch's first frame on, and the 4096-frame table's cells from the large block of that
// first frame on (four cells per entry); the first frame's offset within its 64-frame block and
// that block's index within its 4096-frame block; and the running entries of the blocks in
// progress (RingPeakState).
struct BlockTargets {
  float* table64 = nullptr;
  float* table4096 = nullptr;
  std::size_t phase = 0;
  std::size_t small_in_large = 0;
  float* block64 = nullptr;
  float* block4096 = nullptr;
};

// record_pass over a stretch of ring that does not wrap, in 64-frame blocks: the running entry
// of a block starts at kEmptyPeak with its first frame and takes in every frame of it; when the
// block's last frame is in, its entry is stored in the 64-frame table and merged into its
// 4096-frame block's running entry, whose own entry is stored when that block's last frame is
// in. Returns the largest |l| and |r|, or 0.
float record_blocks(const float* left, const float* right, std::size_t frames,
                    const PassTargets& targets, const BlockTargets& blocks);

// Orders record_pass's ring stores with the stores around them (a compiler barrier: x86-64
// keeps stores in order, and the atomic stores of other builds need nothing more).
void record_pass_fence();

// The forms of the pass: one frame at a time, four frames per step (SSE2, every x86-64) and eight
// (AVX2). record_pass runs the widest form this build and processor support, except under
// ThreadSanitizer, where the scalar form's atomic stores let it see the ring's protocol.
enum class RecordPassForm { Scalar, Sse2, Avx2 };

// Whether `form` runs here.
bool record_pass_form_runs(RecordPassForm form);

// record_pass in the given form (record_pass's own form when that one does not run here), so
// tests can hold every form to the same rules.
float record_pass_as(RecordPassForm form, const float* left, const float* right, std::size_t frames,
                     const PassTargets& targets, PeakEntry& extremes);

// record_blocks in the given form, as record_pass_as.
float record_blocks_as(RecordPassForm form, const float* left, const float* right,
                       std::size_t frames, const PassTargets& targets, const BlockTargets& blocks);

}  // namespace quorvane

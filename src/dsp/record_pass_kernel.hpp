// The vectorised recording pass, written once over a set of vector operations `Ops`: SSE2 (four
// frames per step, every x86-64) or AVX2 (eight, chosen at run time where the processor has it).
//
// Every file that instantiates the pass defines its Ops in an anonymous namespace, so all of its
// instantiations stay inside that file. This matters for the AVX2 file, which is compiled for
// AVX2: no function of it may be shared with the rest of the program, which must still run on a
// processor without AVX2. For the same reason nothing here calls a library template or an
// inline function of another header; the pass uses builtins and plain arrays only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "src/dsp/record_pass.hpp"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVANE_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QUORVANE_TSAN 1
#endif

// Under ThreadSanitizer the scalar pass with atomic stores runs instead, as the readers expect.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUORVANE_TSAN)
#define QUORVANE_RECORD_SIMD 1
#include <emmintrin.h>
#endif

namespace quorvane::record_kernel {

// Which targets a pass writes, as template flags, so the loops carry no test per sample.
enum PassFlags : unsigned {
  kRecord = 1,     // ring_left (and the extremes)
  kRingRight = 2,  // ring_right
  kOutLeft = 4,
  kOutRight = 8,
};

// One pass for each combination of flags, indexed by the flags.
using PassFunction = float (*)(const float* left, const float* right, std::size_t frames,
                               const PassTargets& targets, float* extremes);

// A recording pass over a stretch of ring that also keeps its peak tables (record_blocks in
// record_pass.hpp).
using BlocksFunction = float (*)(const float* left, const float* right, std::size_t frames,
                                 const PassTargets& targets, const BlockTargets& blocks);

// Stores one peak-table cell: a plain store in the SIMD forms, whose ring stores are plain too
// (see record_pass.hpp), and a relaxed atomic one in the scalar form.
using CellStore = void (*)(float* cell, float value);

// The passes of one form, indexed by their flags.
struct PassTable {
  PassFunction passes[16];
  BlocksFunction blocks[16];
};

inline constexpr std::size_t kSmallPerLarge = kLargePeakBlock / kSmallPeakBlock;

// The stretch cut into runs that end where 64-frame blocks end, each run recorded by kPass (a
// pass of the form at hand) into the running entry of its block; every block that ends here has
// its entry stored and merged into its 4096-frame block, whose entry is stored when that ends.
// One call of this per stretch instead of one call per run.
template <PassFunction kPass, unsigned kFlags, CellStore kStore>
float record_blocks(const float* left, const float* right, std::size_t frames, const PassTargets& t,
                    const BlockTargets& b) {
  const float infinity = __builtin_inff();
  float* const block = b.block64;
  float* const large = b.block4096;
  float* table64 = b.table64;
  float* table4096 = b.table4096;
  std::size_t phase = b.phase;
  std::size_t small = b.small_in_large;
  float peak = 0.0f;
  for (std::size_t done = 0; done < frames;) {
    if (phase == 0) {
      block[0] = infinity;
      block[1] = -infinity;
      block[2] = infinity;
      block[3] = -infinity;
    }
    const std::size_t room = kSmallPeakBlock - phase;
    const std::size_t run = room < frames - done ? room : frames - done;
    PassTargets at{};
    if constexpr ((kFlags & kRecord) != 0) at.ring_left = t.ring_left + done;
    if constexpr ((kFlags & kRingRight) != 0) at.ring_right = t.ring_right + done;
    if constexpr ((kFlags & kOutLeft) != 0) at.out_left = t.out_left + done;
    if constexpr ((kFlags & kOutRight) != 0) at.out_right = t.out_right + done;
    const float run_peak = kPass(left + done, right + done, run, at, block);
    if (run_peak > peak) peak = run_peak;
    done += run;
    if (run < room) {
      phase += run;
      continue;
    }
    phase = 0;
    for (std::size_t k = 0; k < 4; ++k) kStore(table64 + k, block[k]);
    table64 += 4;
    if (small == 0) {
      for (std::size_t k = 0; k < 4; ++k) large[k] = block[k];
    } else {
      // Neither side is NaN, so plain comparisons are exactly fminf / fmaxf.
      if (block[0] < large[0]) large[0] = block[0];
      if (block[1] > large[1]) large[1] = block[1];
      if (block[2] < large[2]) large[2] = block[2];
      if (block[3] > large[3]) large[3] = block[3];
    }
    if (++small == kSmallPerLarge) {
      for (std::size_t k = 0; k < 4; ++k) kStore(table4096 + k, large[k]);
      table4096 += 4;
      small = 0;
    }
  }
  return peak;
}

// The table of sixteen passes with their block-wise forms, which store table cells with kStore.
template <CellStore kStore, PassFunction... kPasses, std::size_t... kIndex>
constexpr PassTable pass_table_of(std::index_sequence<kIndex...> /*unused*/) {
  return PassTable{{kPasses...},
                   {&record_blocks<kPasses, static_cast<unsigned>(kIndex), kStore>...}};
}

// The AVX2 passes (record_pass_avx2.cpp), or null where the program is built without them.
extern const PassTable* const kAvx2PassTable;

#if QUORVANE_RECORD_SIMD

// Ops provides: a vector type V of kWidth floats; load / store (unaligned); splat; sanitize
// (the exponent rule of sanitize_sample, lane by lane); abs; min / max (the second operand where
// a lane compares false, which for values that are never NaN is the smaller / larger one); and
// reduce_min / reduce_max over the lanes (their order does not matter: no -0.0 survives
// sanitising, so every tie is between equal bit patterns).
//
// For i < frames every sanitised sample is stored to each set target and, while recording, taken
// into extremes (min left, max left, min right, max right). Returns the largest magnitude.
// Inlined into record_blocks, which calls it once per 64-frame run.
template <typename Ops, unsigned kFlags>
[[gnu::always_inline]] inline float pass(const float* left, const float* right, std::size_t frames,
                                         const PassTargets& t, float* extremes) {
  using V = typename Ops::V;
  constexpr std::size_t kWidth = Ops::kWidth;
  constexpr bool kRecording = (kFlags & kRecord) != 0;
  // Locals, so the stores below cannot make the compiler read the targets again.
  float* const ring_left = t.ring_left;
  float* const ring_right = t.ring_right;
  float* const out_left = t.out_left;
  float* const out_right = t.out_right;
  const float infinity = __builtin_inff();
  V min_left = Ops::splat(infinity);
  V max_left = Ops::splat(-infinity);
  V min_right = min_left;
  V max_right = max_left;
  V peaks = Ops::splat(0.0f);

  // One step over kWidth frames, storing at index `at` of the targets in `to` (ring left, ring
  // right, out left, out right); only the targets the flags name are touched, so a null one is
  // never offset.
  const auto step = [&](V l, V r, float* const* to, std::size_t at) {
    l = Ops::sanitize(l);
    r = Ops::sanitize(r);
    if constexpr (kRecording) {
      Ops::store(to[0] + at, l);
      if constexpr ((kFlags & kRingRight) != 0) Ops::store(to[1] + at, r);
      min_left = Ops::min(l, min_left);
      max_left = Ops::max(l, max_left);
      min_right = Ops::min(r, min_right);
      max_right = Ops::max(r, max_right);
    } else {
      // While recording the peak follows from the extremes (max(max, -min) of each channel),
      // so the loop spends nothing on it.
      peaks = Ops::max(Ops::max(Ops::abs(l), Ops::abs(r)), peaks);
    }
    if constexpr ((kFlags & kOutLeft) != 0) Ops::store(to[2] + at, l);
    if constexpr ((kFlags & kOutRight) != 0) Ops::store(to[3] + at, r);
  };

  float* const targets[4] = {ring_left, ring_right, out_left, out_right};
  std::size_t i = 0;
  for (; i + kWidth <= frames; i += kWidth) {
    step(Ops::load(left + i), Ops::load(right + i), targets, i);
  }
  // The last frames go through one more step on padded copies: the padding repeats the first
  // remaining frame, which changes no minimum, maximum or peak, and only the real frames are
  // copied out.
  if (const std::size_t rest = frames - i; rest > 0) {
    float in_l[kWidth];
    float in_r[kWidth];
    float stored[4][kWidth];
    for (std::size_t k = 0; k < kWidth; ++k) {
      in_l[k] = left[i + (k < rest ? k : 0)];
      in_r[k] = right[i + (k < rest ? k : 0)];
    }
    float* const scratch[4] = {stored[0], stored[1], stored[2], stored[3]};
    step(Ops::load(in_l), Ops::load(in_r), scratch, 0);
    constexpr bool kStores[4] = {kRecording, (kFlags & kRingRight) != 0, (kFlags & kOutLeft) != 0,
                                 (kFlags & kOutRight) != 0};
    for (std::size_t target = 0; target < 4; ++target) {
      if (!kStores[target]) continue;
      for (std::size_t k = 0; k < rest; ++k) targets[target][i + k] = stored[target][k];
    }
  }

  float peak = Ops::reduce_max(peaks);
  if constexpr (kRecording) {
    if (frames > 0) {
      const float run[4] = {Ops::reduce_min(min_left), Ops::reduce_max(max_left),
                            Ops::reduce_min(min_right), Ops::reduce_max(max_right)};
      // None of these is NaN, so plain comparisons are exactly fminf / fmaxf; the peak starts
      // at +0.0, so a silent run gives +0.0 (not the -0.0 of -min).
      const float magnitudes[4] = {run[1], -run[0], run[3], -run[2]};
      for (const float magnitude : magnitudes) {
        if (magnitude > peak) peak = magnitude;
      }
      if (run[0] < extremes[0]) extremes[0] = run[0];
      if (run[1] > extremes[1]) extremes[1] = run[1];
      if (run[2] < extremes[2]) extremes[2] = run[2];
      if (run[3] > extremes[3]) extremes[3] = run[3];
    }
  }
  return peak;
}

namespace {

// Four lanes of SSE2, every x86-64's. In an anonymous namespace, so each file that includes this
// has its own copy (the AVX2 file's reductions are these, compiled there for AVX2).
struct Sse2Ops {
  using V = __m128;
  static constexpr std::size_t kWidth = 4;

  static V load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V splat(float x) { return _mm_set1_ps(x); }

  // Keeps x when its exponent bits e lie strictly between all zeros and all ones. One signed
  // compare does it: e + 0x7f800000 wraps below 0xff000000 (as a signed number) exactly for
  // 0x00800000 <= e <= 0x7f000000, while e = 0 gives 0x7f800000 and e = 0x7f800000 gives
  // 0xff000000 itself.
  static V sanitize(V x) {
    const __m128i exponent_mask = _mm_set1_epi32(0x7f800000);
    const __m128i bits = _mm_castps_si128(x);
    const __m128i shifted = _mm_add_epi32(_mm_and_si128(bits, exponent_mask), exponent_mask);
    const __m128i kept = _mm_cmplt_epi32(shifted, _mm_set1_epi32(static_cast<int>(0xff000000u)));
    return _mm_castsi128_ps(_mm_and_si128(kept, bits));
  }
  static V abs(V x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
  static V min(V a, V b) { return _mm_min_ps(a, b); }
  static V max(V a, V b) { return _mm_max_ps(a, b); }
  static float reduce_min(V v) {
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_min_ps(v, _mm_movehl_ps(v, v)));
  }
  static float reduce_max(V v) {
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_max_ps(v, _mm_movehl_ps(v, v)));
  }
};

}  // namespace

// A table cell stored with a plain store (static: each file keeps its own, see above).
static inline void plain_cell_store(float* cell, float value) {
  *cell = value;
}

// The sixteen passes of one Ops and their block-wise forms, built at compile time.
template <typename Ops, std::size_t... kIndex>
constexpr PassTable pass_table(std::index_sequence<kIndex...> indices) {
  return pass_table_of<&plain_cell_store, &pass<Ops, static_cast<unsigned>(kIndex)>...>(indices);
}

#endif

}  // namespace quorvane::record_kernel

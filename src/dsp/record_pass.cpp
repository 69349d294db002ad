#include "src/dsp/record_pass.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVANE_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QUORVANE_TSAN 1
#endif

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUORVANE_TSAN)
#include <emmintrin.h>
#define QUORVANE_RECORD_SSE2 1
#endif

namespace quorvane {
namespace {

// Which targets a pass writes, as template flags, so the loops carry no test per sample.
enum PassFlags : unsigned {
  kRecord = 1,     // ring_left (and the extremes)
  kRingRight = 2,  // ring_right
  kOutLeft = 4,
  kOutRight = 8,
};

// Extremes of sanitised values: neither side is NaN, so a plain comparison is exactly
// fminf / fmaxf, and it compiles to one minss / maxss instead of a library call.
float take_min(float acc, float value) {
  return value < acc ? value : acc;
}
float take_max(float acc, float value) {
  return value > acc ? value : acc;
}

void store_ring_cell(float* cell, float value) {
  std::atomic_ref<float>(*cell).store(value, std::memory_order_release);
}

// Frames [from, frames) one at a time: the fallback build's whole pass and the SIMD pass's tail.
template <unsigned kFlags>
float scalar_pass(const float* left, const float* right, std::size_t from, std::size_t frames,
                  const PassTargets& t, PeakEntry& extremes, float peak) {
  for (std::size_t i = from; i < frames; ++i) {
    const float l = sanitize_sample(left[i]);
    const float r = sanitize_sample(right[i]);
    if constexpr ((kFlags & kRecord) != 0) {
      store_ring_cell(t.ring_left + i, l);
      if constexpr ((kFlags & kRingRight) != 0) store_ring_cell(t.ring_right + i, r);
      extremes[0] = take_min(extremes[0], l);
      extremes[1] = take_max(extremes[1], l);
      extremes[2] = take_min(extremes[2], r);
      extremes[3] = take_max(extremes[3], r);
    }
    if constexpr ((kFlags & kOutLeft) != 0) t.out_left[i] = l;
    if constexpr ((kFlags & kOutRight) != 0) t.out_right[i] = r;
    peak = take_max(peak, take_max(std::fabs(l), std::fabs(r)));
  }
  return peak;
}

#if QUORVANE_RECORD_SSE2

// Keeps x when its exponent bits e lie strictly between all zeros and all ones. One signed
// compare does it: e + 0x7f800000 wraps below 0xff000000 (as a signed number) exactly for
// 0x00800000 <= e <= 0x7f000000, while e = 0 gives 0x7f800000 and e = 0x7f800000 gives
// 0xff000000 itself.
__m128 sanitize4(__m128 x) {
  const __m128i exponent_mask = _mm_set1_epi32(0x7f800000);
  const __m128i bits = _mm_castps_si128(x);
  const __m128i shifted = _mm_add_epi32(_mm_and_si128(bits, exponent_mask), exponent_mask);
  const __m128i kept = _mm_cmplt_epi32(shifted, _mm_set1_epi32(static_cast<int>(0xff000000u)));
  return _mm_castsi128_ps(_mm_and_si128(kept, bits));
}

__m128 abs4(__m128 x) {
  return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

// minps / maxps return their second operand when a lane compares false, which for values that
// are never NaN is exactly the smaller (larger) one. The lane order of the reduction does not
// matter: no -0.0 survives sanitising, so every tie is between equal bit patterns.
float reduce_min(__m128 v) {
  v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_min_ps(v, _mm_movehl_ps(v, v));
  return _mm_cvtss_f32(v);
}
float reduce_max(__m128 v) {
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_max_ps(v, _mm_movehl_ps(v, v));
  return _mm_cvtss_f32(v);
}

template <unsigned kFlags>
float pass(const float* left, const float* right, std::size_t frames, const PassTargets& t,
           PeakEntry& extremes) {
  // Locals, so the stores below cannot make the compiler read the targets again.
  float* const ring_left = t.ring_left;
  float* const ring_right = t.ring_right;
  float* const out_left = t.out_left;
  float* const out_right = t.out_right;
  // While recording, the peak follows from this pass's own extremes (max(max, -min) of each
  // channel is the largest magnitude), so the loop spends nothing on it.
  constexpr bool kRecording = (kFlags & kRecord) != 0;
  const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 min_left = infinity;
  __m128 max_left = _mm_sub_ps(_mm_setzero_ps(), infinity);
  __m128 min_right = min_left;
  __m128 max_right = max_left;
  __m128 peaks = _mm_setzero_ps();
  std::size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    const __m128 l = sanitize4(_mm_loadu_ps(left + i));
    const __m128 r = sanitize4(_mm_loadu_ps(right + i));
    if constexpr (kRecording) {
      _mm_storeu_ps(ring_left + i, l);
      if constexpr ((kFlags & kRingRight) != 0) _mm_storeu_ps(ring_right + i, r);
      min_left = _mm_min_ps(l, min_left);
      max_left = _mm_max_ps(l, max_left);
      min_right = _mm_min_ps(r, min_right);
      max_right = _mm_max_ps(r, max_right);
    } else {
      peaks = _mm_max_ps(_mm_max_ps(abs4(l), abs4(r)), peaks);
    }
    if constexpr ((kFlags & kOutLeft) != 0) _mm_storeu_ps(out_left + i, l);
    if constexpr ((kFlags & kOutRight) != 0) _mm_storeu_ps(out_right + i, r);
  }
  float peak = reduce_max(peaks);
  if constexpr (kRecording) {
    if (i > 0) {
      const PeakEntry run{reduce_min(min_left), reduce_max(max_left), reduce_min(min_right),
                          reduce_max(max_right)};
      peak = std::max({peak, run[1], -run[0], run[3], -run[2]});
      extremes = {take_min(extremes[0], run[0]), take_max(extremes[1], run[1]),
                  take_min(extremes[2], run[2]), take_max(extremes[3], run[3])};
    }
  }
  return scalar_pass<kFlags>(left, right, i, frames, t, extremes, peak);
}

#else

template <unsigned kFlags>
float pass(const float* left, const float* right, std::size_t frames, const PassTargets& t,
           PeakEntry& extremes) {
  return scalar_pass<kFlags>(left, right, 0, frames, t, extremes, 0.0f);
}

#endif

using PassFunction = float (*)(const float*, const float*, std::size_t, const PassTargets&,
                               PeakEntry&);

template <std::size_t... kIndex>
constexpr std::array<PassFunction, sizeof...(kIndex)> pass_table(
    std::index_sequence<kIndex...> /*unused*/) {
  return {&pass<static_cast<unsigned>(kIndex)>...};
}

constexpr auto kPasses = pass_table(std::make_index_sequence<16>());

}  // namespace

float record_pass(const float* left, const float* right, std::size_t frames,
                  const PassTargets& targets, PeakEntry& extremes) {
  unsigned flags = 0;
  if (targets.ring_left != nullptr) {
    flags |= kRecord;
    if (targets.ring_right != nullptr) flags |= kRingRight;
  }
  if (targets.out_left != nullptr) flags |= kOutLeft;
  if (targets.out_right != nullptr) flags |= kOutRight;
  return kPasses[flags](left, right, frames, targets, extremes);
}

void record_pass_fence() {
  // x86 makes stores visible in program order; only the compiler must not move any across.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool record_pass_is_vectorised() {
#if QUORVANE_RECORD_SSE2
  return true;
#else
  return false;
#endif
}

}  // namespace quorvane

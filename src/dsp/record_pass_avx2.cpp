// The recording pass eight frames per step. This file alone is compiled for AVX2 (see
// src/CMakeLists.txt); record_pass.cpp runs its passes only on a processor that has AVX2, so
// everything here stays inside this file (see record_pass_kernel.hpp).
#include "src/dsp/record_pass_kernel.hpp"

#if QUORVANE_RECORD_SIMD && defined(__AVX2__)
#include <immintrin.h>

namespace quorvane::record_kernel {
namespace {

struct Avx2Ops {
  using V = __m256;
  static constexpr std::size_t kWidth = 8;

  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V splat(float x) { return _mm256_set1_ps(x); }

  // Sse2Ops::sanitize eight lanes wide.
  static V sanitize(V x) {
    const __m256i exponent_mask = _mm256_set1_epi32(0x7f800000);
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i shifted = _mm256_add_epi32(_mm256_and_si256(bits, exponent_mask), exponent_mask);
    const __m256i kept =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(0xff000000u)), shifted);
    return _mm256_castsi256_ps(_mm256_and_si256(kept, bits));
  }
  static V abs(V x) { return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }
  static V min(V a, V b) { return _mm256_min_ps(a, b); }
  static V max(V a, V b) { return _mm256_max_ps(a, b); }
  // The two halves folded into one, then reduced as four lanes.
  static float reduce_min(V v) {
    return Sse2Ops::reduce_min(_mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
  }
  static float reduce_max(V v) {
    return Sse2Ops::reduce_max(_mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
  }
};

constexpr PassTable kAvx2Passes = pass_table<Avx2Ops>(std::make_index_sequence<16>());

}  // namespace

const PassTable* const kAvx2PassTable = &kAvx2Passes;

}  // namespace quorvane::record_kernel

#else

namespace quorvane::record_kernel {
const PassTable* const kAvx2PassTable = nullptr;
}  // namespace quorvane::record_kernel

#endif

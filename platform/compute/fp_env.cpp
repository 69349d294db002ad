/*
 * Sets flush-to-zero and denormals-are-zero in MXCSR while a guard lives, then restores the saved
 * register; without MXCSR the guard does nothing.
 */
#include "platform/compute/fp_env.hpp"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define KOVRA_HAVE_MXCSR 1
#endif

namespace kovra {

#if KOVRA_HAVE_MXCSR
namespace {
constexpr std::uint32_t kFlushToZero = 0x8000;
constexpr std::uint32_t kDenormalsAreZero = 0x0040;
}  // namespace

DenormalGuard::DenormalGuard() noexcept : saved_(_mm_getcsr()) {
  // ORing keeps the caller's rounding mode and exception masks.
  _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
}

DenormalGuard::~DenormalGuard() {
  _mm_setcsr(saved_);
}
#else
DenormalGuard::DenormalGuard() noexcept = default;
DenormalGuard::~DenormalGuard() = default;
#endif

}  // namespace kovra

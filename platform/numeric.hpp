// Saturating numeric conversions. A static_cast of NaN or of a value outside the target range
// is undefined behaviour, and audio data can hold both, so every float-to-integer conversion
// in the program goes through these helpers.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <utility>

namespace kovra {

// Float to integer, truncating toward zero like static_cast: NaN gives 0, values beyond the
// range (infinities included) give the nearest limit.
template <std::integral Int, std::floating_point Float>
constexpr Int saturate_cast(Float x) noexcept {
  using Limits = std::numeric_limits<Int>;
  if (x != x) return Int{0};
  // 2^digits is exact in every binary floating type, unlike Limits::max() itself.
  const Float upper = static_cast<Float>(Limits::max() / 2 + 1) * Float{2};
  if (x >= upper) return Limits::max();
  if constexpr (Limits::is_signed) {
    if (x <= -upper) return Limits::min();
  } else {
    if (x <= Float{-1}) return Int{0};
  }
  return static_cast<Int>(x);
}

// Integer to integer, clamped to the target range.
template <std::integral To, std::integral From>
constexpr To saturate_cast(From x) noexcept {
  using ToLimits = std::numeric_limits<To>;
  if (std::cmp_less(x, ToLimits::min())) return ToLimits::min();
  if (std::cmp_greater(x, ToLimits::max())) return ToLimits::max();
  return static_cast<To>(x);
}

// Rounded half away from zero, then saturated.
template <std::integral Int, std::floating_point Float>
Int saturate_round(Float x) noexcept {
  return saturate_cast<Int>(std::round(x));
}

template <std::integral Int>
constexpr Int saturating_add(Int a, Int b) noexcept {
  Int out{};
  if (!__builtin_add_overflow(a, b, &out)) return out;
  if constexpr (std::numeric_limits<Int>::is_signed) {
    return b < 0 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  } else {
    return std::numeric_limits<Int>::max();
  }
}

template <std::integral Int>
constexpr Int saturating_sub(Int a, Int b) noexcept {
  Int out{};
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  if constexpr (std::numeric_limits<Int>::is_signed) {
    return b > 0 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  } else {
    return Int{0};
  }
}

template <std::integral Int>
constexpr Int saturating_mul(Int a, Int b) noexcept {
  Int out{};
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  if constexpr (std::numeric_limits<Int>::is_signed) {
    return (a < 0) != (b < 0) ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  } else {
    return std::numeric_limits<Int>::max();
  }
}

// Running extremes. The accumulator is never NaN: it starts at +inf / -inf and only ever takes a
// value that compares smaller (larger). With such an accumulator this is exactly fminf (fmaxf),
// a NaN value being left out, but it compiles to one minss (maxss) where g++ calls the library
// for fminf, which cost more than everything else the audio thread does per frame.
constexpr float take_min(float acc, float value) noexcept {
  return value < acc ? value : acc;
}
constexpr float take_max(float acc, float value) noexcept {
  return value > acc ? value : acc;
}

}  // namespace kovra

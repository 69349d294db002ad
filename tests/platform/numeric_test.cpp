/*
 * Checks the saturating numeric helpers. Float-to-integer casts truncate toward zero and clamp to
 * the target's limits, and NaN becomes 0. saturate_round rounds half away from zero and then
 * clamps. Integer-to-integer casts and add, sub and mul clamp to the target type's limits instead
 * of wrapping.
 */
#include "platform/numeric.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kovra {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Numeric, SaturateCastToInt32) {
  using L = std::numeric_limits<std::int32_t>;
  // Each case pairs an input with the expected int32. 2147483648.0 is one past the maximum and
  // clamps down to it, while -2147483648.0 is exactly the minimum and converts unchanged.
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {kNan, 0},
      {kInf, L::max()},
      {-kInf, L::min()},
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {2147483647.0, L::max()},
      {2147483647.9, L::max()},
      {2147483648.0, L::max()},
      {1e300, L::max()},
      {-2147483648.0, L::min()},
      {-2147483648.9, L::min()},
      {-2147483649.0, L::min()},
      {-1e300, L::min()},
  };
  // The input is streamed on failure so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(saturate_cast<std::int32_t>(c.in), c.out) << c.in;
}

TEST(Numeric, SaturateCastFromFloatToWideAndUnsignedTypes) {
  constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(saturate_cast<std::int64_t>(kNanF), 0);
  // 9.3e18 lies beyond the int64 range of about ±9.22e18, so it clamps to the limit of its sign.
  EXPECT_EQ(saturate_cast<std::int64_t>(9.3e18f), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturate_cast<std::int64_t>(-9.3e18f), std::numeric_limits<std::int64_t>::min());
  // -2^62 is exact in float and lies inside the range, so it converts exactly.
  EXPECT_EQ(saturate_cast<std::int64_t>(-0x1p62f), -(std::int64_t{1} << 62));
  EXPECT_EQ(saturate_cast<std::uint64_t>(1.9e19), std::numeric_limits<std::uint64_t>::max());
  // 1.8e19 is below the uint64 maximum of about 1.845e19 and exact in a double, so no clamping
  // happens. 1.9e19, one line up, is above it.
  EXPECT_EQ(saturate_cast<std::uint64_t>(1.8e19), std::uint64_t{18000000000000000000u});
  // Any negative value becomes 0 for an unsigned target, including infinity.
  EXPECT_EQ(saturate_cast<std::uint32_t>(-0.5), 0u);
  EXPECT_EQ(saturate_cast<std::uint32_t>(-7.0), 0u);
  EXPECT_EQ(saturate_cast<std::uint32_t>(-kInf), 0u);
  // 255.9 truncates to 255, and 256 is out of range and clamps to the same 255.
  EXPECT_EQ(saturate_cast<std::uint8_t>(255.9f), 255);
  EXPECT_EQ(saturate_cast<std::uint8_t>(256.0f), 255);
  EXPECT_EQ(saturate_cast<std::int16_t>(-32768.7), -32768);
  EXPECT_EQ(saturate_cast<std::int16_t>(32767.5f), 32767);
  EXPECT_EQ(saturate_cast<std::int16_t>(40000.0f), 32767);
}

TEST(Numeric, SaturateRoundIsHalfAwayFromZero) {
  EXPECT_EQ(saturate_round<int>(2.5), 3);
  EXPECT_EQ(saturate_round<int>(-2.5), -3);
  EXPECT_EQ(saturate_round<int>(2.4999), 2);
  EXPECT_EQ(saturate_round<int>(kNan), 0);
  // 4294967295.4 rounds down to the maximum. 4294967295.5 rounds up to 4294967296, which then
  // clamps back to it.
  EXPECT_EQ(saturate_round<std::uint32_t>(4294967295.4), 4294967295u);
  EXPECT_EQ(saturate_round<std::uint32_t>(4294967295.5), 4294967295u);
}

TEST(Numeric, SaturateCastBetweenIntegers) {
  EXPECT_EQ(saturate_cast<std::int16_t>(std::int64_t{100000}), 32767);
  EXPECT_EQ(saturate_cast<std::int16_t>(std::int64_t{-100000}), -32768);
  // Casting -1 to uint32 clamps to 0 instead of wrapping to the maximum.
  EXPECT_EQ(saturate_cast<std::uint32_t>(-1), 0u);
  EXPECT_EQ(saturate_cast<std::int32_t>(std::uint64_t{1} << 40), 2147483647);
  EXPECT_EQ(saturate_cast<std::int64_t>(std::uint64_t{5}), 5);
}

TEST(Numeric, SaturatingArithmetic) {
  using I = std::int32_t;
  using U = std::uint64_t;
  constexpr I kMax = std::numeric_limits<I>::max();
  constexpr I kMin = std::numeric_limits<I>::min();
  EXPECT_EQ(saturating_add<I>(kMax, 1), kMax);
  EXPECT_EQ(saturating_add<I>(kMin, -1), kMin);
  EXPECT_EQ(saturating_add<I>(3, -5), -2);
  EXPECT_EQ(saturating_sub<I>(kMin, 1), kMin);
  EXPECT_EQ(saturating_sub<I>(kMax, -1), kMax);
  // An unsigned difference below zero stops at 0.
  EXPECT_EQ(saturating_sub<U>(2, 5), 0u);
  // 2^20 × 2^20 = 2^40 exceeds the int32 range. The sign of the true product picks the limit: one
  // negative factor gives the minimum, two give the maximum.
  EXPECT_EQ(saturating_mul<I>(1 << 20, 1 << 20), kMax);
  EXPECT_EQ(saturating_mul<I>(-(1 << 20), 1 << 20), kMin);
  EXPECT_EQ(saturating_mul<I>(-(1 << 20), -(1 << 20)), kMax);
  // 2^40 × 2^30 = 2^70 is beyond 64 bits, so the product clamps to the maximum.
  EXPECT_EQ(saturating_mul<U>(U{1} << 40, U{1} << 30), std::numeric_limits<U>::max());
  EXPECT_EQ(saturating_add<U>(std::numeric_limits<U>::max(), 1), std::numeric_limits<U>::max());
}

}  // namespace
}  // namespace kovra

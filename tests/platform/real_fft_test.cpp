// ctest-labels: unit tsan
#include "platform/compute/real_fft.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

namespace kovra {
namespace {

constexpr std::size_t kN = 64;

struct Buffers {
  alignas(kRealFftAlignment) std::array<float, kN> input{};
  alignas(kRealFftAlignment) std::array<std::complex<float>, kN / 2 + 1> output{};
};

std::shared_ptr<const RealFft> plan(std::size_t size) {
  auto fft = real_fft_new(size);
  EXPECT_TRUE(fft.ok()) << (fft.ok() ? "" : fft.error());
  return fft.ok() ? *fft : nullptr;
}

TEST(RealFft, UnnormalisedForwardTransformOfACosine) {
  auto fft = plan(kN);
  ASSERT_NE(fft, nullptr);
  Buffers b;
  for (std::size_t n = 0; n < kN; ++n) {
    b.input[n] = 1.0f + 2.0f * std::cos(2.0f * std::numbers::pi_v<float> * 5.0f *
                                        static_cast<float>(n) / static_cast<float>(kN));
  }
  const auto before = b.input;
  ASSERT_TRUE(fft->forward(b.input, b.output).ok());
  for (std::size_t k = 0; k <= kN / 2; ++k) {
    // DC sums the samples; a cosine of amplitude A at bin 5 gives A * N / 2 there.
    const float expected = k == 0 ? 64.0f : k == 5 ? 64.0f : 0.0f;
    EXPECT_NEAR(std::abs(b.output[k]), expected, 1e-3f) << "bin " << k;
  }
  EXPECT_EQ(b.input, before);  // the input is preserved
}

TEST(RealFft, OnePlanPerSizeIsShared) {
  auto a = plan(kN);
  auto b = plan(kN);
  auto c = plan(2 * kN);
  EXPECT_EQ(a, b);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, c);
  EXPECT_EQ(c->size(), 2 * kN);
}

TEST(RealFft, RefusesBadSizesAndBuffers) {
  EXPECT_FALSE(real_fft_new(0).ok());
  EXPECT_FALSE(real_fft_new(63).ok());

  auto fft = plan(kN);
  ASSERT_NE(fft, nullptr);
  Buffers b;
  EXPECT_FALSE(fft->forward(std::span(b.input).first(kN - 2), b.output).ok());
  EXPECT_FALSE(fft->forward(b.input, std::span(b.output).first(kN / 2)).ok());
  // Arrays off the alignment the SIMD code was planned for are refused, not misread.
  std::vector<float> shifted(kN + 1);
  const std::span<const float> unaligned(shifted.data() + 1, kN);
  if (reinterpret_cast<std::uintptr_t>(unaligned.data()) % kRealFftAlignment != 0) {
    EXPECT_FALSE(fft->forward(unaligned, b.output).ok());
  }
}

TEST(RealFft, PlansAndTransformsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::array<bool, 8> ok{};
  for (std::size_t t = 0; t < ok.size(); ++t) {
    threads.emplace_back([t, &ok] {
      // Sizes repeat across threads, so planning races on both new and cached sizes.
      const std::size_t n = std::size_t{16} << (t % 3);
      auto fft = real_fft_new(n);
      if (!fft.ok()) return;
      bool all = true;
      for (int round = 0; round < 100; ++round) {
        Buffers b;
        b.input[0] = 1.0f;  // an impulse: every bin is 1
        all =
            all &&
            (*fft)->forward(std::span(b.input).first(n), std::span(b.output).first(n / 2 + 1)).ok();
        for (std::size_t k = 0; k <= n / 2; ++k) all = all && b.output[k] == 1.0f;
      }
      ok[t] = all;
    });
  }
  for (auto& thread : threads) thread.join();
  for (bool each : ok) EXPECT_TRUE(each);
}

}  // namespace
}  // namespace kovra

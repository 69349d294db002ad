/*
 * Tests the byte-to-linear-light transfer pair and spectral_column_colour, which tints a base
 * colour from a column's low, mid and high band energies. Columns with no record, marked invalid,
 * drawn in mode 2, or with zero, tiny, negative or NaN weights, bands or energy keep the base
 * colour. Loud low-band columns move toward red.
 */
#include "src/ui/widgets/spectral_colour.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

constexpr Rgb kBase{106, 200, 216};

ColumnBands bands(float low, float mid, float high, float energy, float weight = 1.0f) {
  // The leading 1 marks the column valid; the invalid case clears it to 0.
  return ColumnBands{1, low, mid, high, energy, weight};
}

TEST(SrgbTransfer, RoundTripsEveryByte) {
  // All 256 byte values survive decoding to linear light and encoding back.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(linear_to_srgb(srgb_to_linear(static_cast<std::uint8_t>(b))), b);
  }
  EXPECT_EQ(linear_to_srgb(-1.0f), 0);
  EXPECT_EQ(linear_to_srgb(2.0f), 255);
  // NaN encodes to 0, the same as values below zero.
  EXPECT_EQ(linear_to_srgb(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(linear_to_srgb(0.2158605f), 128);  // (128 / 255) decoded
}

TEST(SpectralColour, KeepsTheBaseColourWithoutUsableBands) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ColumnBands loud = bands(1.0f, 0.0f, 0.0f, 1.0f);
  ColumnBands invalid = loud;
  invalid.valid = 0;
  const struct {
    const char* what;
    const ColumnBands* bands;
    SpectralMode mode;
  } cases[] = {
      {"mode 2", &loud, 2},
      {"no record", nullptr, 0},
      {"invalid", &invalid, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spectral_column_colour(kBase, c.bands, c.mode), kBase) << c.what;
  for (const ColumnBands& b :
       {bands(1, 1, 1, 1, 0.0f), bands(1, 1, 1, 1, 1e-8f), bands(1, 1, 1, 1, nan),
        bands(1, 1, 1, 1, -1.0f), bands(0, 0, 0, 1), bands(-1, nan, -inf, 1), bands(1, 1, 1, 0.0f),
        bands(1, 1, 1, 1e-9f)}) {
    EXPECT_EQ(spectral_column_colour(kBase, &b, 0), kBase)
        << b.low << " " << b.mid << " " << b.high << " " << b.energy << " " << b.weight;
  }
}

TEST(SpectralColour, LoudLowEnergyTurnsRed) {
  // Level 0 dB: L = 1, k = 1; full strength gives the low band's colour itself.
  const ColumnBands low = bands(4.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(spectral_column_colour({0, 0, 0}, &low, 1), (Rgb{205, 82, 76}));
  EXPECT_EQ(spectral_column_colour({0, 0, 0}, &low, 3), (Rgb{205, 82, 76}));
  // 0.72 of the way in linear light.
  const Rgb partial = spectral_column_colour({0, 0, 0}, &low, 0);
  // Mode 0 blends only 0.72 of the way, so red is the decoded 205 scaled by 0.72 and encoded
  // again.
  EXPECT_EQ(partial[0], linear_to_srgb(0.72f * srgb_to_linear(205)));
  // Weights divide out: the same column summed over 4 hops.
  const ColumnBands summed = bands(16.0f, 0.0f, 0.0f, 4.0f, 4.0f);
  // The bands and energy divided by the weight of 4 give the same values as the unweighted case,
  // so the colour matches.
  EXPECT_EQ(spectral_column_colour({0, 0, 0}, &summed, 1), (Rgb{205, 82, 76}));
}

TEST(SpectralColour, QuietColumnsStayNearTheBase) {
  // The level ramp runs from -78 dB (base colour) to -60 dB (full blend).
  const ColumnBands floor = bands(1.0f, 1.0f, 1.0f, 1.58e-8f);
  // An energy of 1.58e-8 is about -78 dB, the bottom of the ramp, so nothing is blended in.
  EXPECT_EQ(spectral_column_colour(kBase, &floor, 1), kBase);
  const ColumnBands soft = bands(0.0f, 0.0f, 1.0f, 1e-7f);  // -70 dB: L = 0.44
  const Rgb c = spectral_column_colour({0, 0, 0}, &soft, 1);
  EXPECT_GT(c[0], 0);
  EXPECT_LT(c[0], 235);
}

}  // namespace
}  // namespace quorvane

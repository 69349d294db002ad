/*
 * Checks three helpers behind the header's widgets against fixed inputs: the text of the peak
 * level readout, the normalized value the buffer-length choice sends, and whether the status line
 * gets room in the header.
 */
#include "src/ui/panels/header_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

// Silent, tiny, negative and NaN peaks all read minus infinity. 0.0000011 gives 20·log10 ≈ -119.2,
// and 0.99999 must print 0.0, not -0.0.
TEST(InputLevelText, ReadsDecibelsWithOneDecimal) {
  const struct {
    float peak;
    const char* text;
  } cases[] = {
      {0.0f, "IN -\u221e dB"},      {0.000001f, "IN -\u221e dB"},
      {-1.0f, "IN -\u221e dB"},     {std::numeric_limits<float>::quiet_NaN(), "IN -\u221e dB"},
      {0.0000011f, "IN -119.2 dB"}, {0.5f, "IN -6.0 dB"},
      {1.0f, "IN 0.0 dB"},          {0.99999f, "IN 0.0 dB"},
      {2.0f, "IN 6.0 dB"},
  };
  for (const auto& c : cases) EXPECT_EQ(input_level_text(c.peak), c.text) << c.peak;
}

// Index 3 of 5 gives 3 / 4 = 0.75. Index 9 lies past the last choice and clamps to 1.0.
TEST(BufferLengthChoice, SendsTheIndexOverTheLastIndex) {
  EXPECT_EQ(choice_normalized(0, 5), 0.0);
  EXPECT_EQ(choice_normalized(1, 5), 0.25);
  EXPECT_EQ(choice_normalized(3, 5), 0.75);  // "10 min"
  EXPECT_EQ(choice_normalized(4, 5), 1.0);
  EXPECT_EQ(choice_normalized(9, 5), 1.0);
}

// A width of 497 leaves exactly one point for the status, 238 to 239, so 496 is the widest header
// that hides it.
TEST(StatusSpan, NeedsMoreThan496PointsOfHeader) {
  EXPECT_FALSE(status_span(10.0f, 506.0f).has_value());  // 496 wide
  const auto shown = status_span(10.0f, 507.0f);         // 497 wide
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->left, 238.0f);
  EXPECT_EQ(shown->right, 239.0f);
}

}  // namespace
}  // namespace quorvane

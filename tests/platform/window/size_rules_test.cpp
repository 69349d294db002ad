#include "platform/window/size_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kovra::window {
namespace {

TEST(SizeRules, LogicalPixelsScaleWithTheDpiRoundingHalvesAway) {
  struct Case {
    std::uint32_t v;
    std::uint32_t dpi;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {820, 96, 820}, {820, 144, 1230},  {473, 144, 710},  // 709.5
      {1, 120, 1},                                         // 1.25
      {3, 120, 4},                                         // 3.75
      {0, 144, 0},    {1920, 192, 3840}, {0xFFFFFFFF, 96, 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logical_to_physical(c.v, c.dpi), c.expected) << c.v << " at " << c.dpi;
  }
}

TEST(SizeRules, ExtentsStayWithinTheLimitsPlusTheFrame) {
  const AxisLimits limits = axis_limits(820, 1920, 96, 16);
  EXPECT_EQ(limits.lo, 836);
  EXPECT_EQ(limits.hi, 1936);
  EXPECT_EQ(clamp_extent(500, limits), 836);
  EXPECT_EQ(clamp_extent(1000, limits), 1000);
  EXPECT_EQ(clamp_extent(3000, limits), 1936);

  const AxisLimits open = axis_limits(820, kNoSizeLimit, 144, 16);
  EXPECT_EQ(open.lo, 1246);
  EXPECT_EQ(open.hi, kLargestExtent);
  EXPECT_EQ(clamp_extent(100000, open), 100000);

  // A minimum above the maximum pins the size to the minimum.
  const AxisLimits crossed = axis_limits(900, 800, 96, 0);
  EXPECT_EQ(clamp_extent(1000, crossed), 900);
  EXPECT_EQ(clamp_extent(850, crossed), 900);
}

TEST(SizeRules, DraggingKeepsTheAspectRatioWithinTheLimits) {
  // The recorder's editor: 1040 : 600 between 820 x 473 and 1920 x 1280, at 96 dpi.
  const WindowSizing sizing{1, 1040, 600, 820, 473, 1920, 1280};
  constexpr std::int32_t fw = 16;
  constexpr std::int32_t fh = 39;
  auto window = [](std::int32_t client_width, std::int32_t client_height) {
    return SizingRect{100, 200, 100 + fw + client_width, 200 + fh + client_height};
  };
  struct Case {
    SizingEdge edge;
    SizingRect proposed;
    SizingRect expected;
  };
  const std::vector<Case> cases = {
      // Top and bottom edges set the width (700 x 1040 / 600 = 1213, truncated).
      {SizingEdge::Bottom, window(1040, 700), window(1213, 700)},
      {SizingEdge::Top, window(1040, 700), window(1213, 700)},
      {SizingEdge::Bottom, window(1040, 1500), window(1920, 1500)},
      // Sides and bottom corners move the bottom edge (1200 x 600 / 1040 = 692).
      {SizingEdge::Right, window(1200, 600), window(1200, 692)},
      {SizingEdge::BottomLeft, window(1200, 600), window(1200, 692)},
      {SizingEdge::Left, window(500, 600), window(500, 473)},
      // Top corners move the top edge and keep the bottom.
      {SizingEdge::TopLeft, window(1200, 600), {100, 200 - 92, 100 + fw + 1200, 200 + fh + 600}},
      {SizingEdge::TopRight, window(1200, 600), {100, 200 - 92, 100 + fw + 1200, 200 + fh + 600}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keep_aspect(c.edge, c.proposed, fw, fh, sizing, 96), c.expected)
        << "edge " << static_cast<int>(c.edge);
  }
  // At 144 dpi the limits grow with the DPI: a bottom drag to 3000 stops at 2880 wide.
  EXPECT_EQ(keep_aspect(SizingEdge::Bottom, window(1040, 3000), fw, fh, sizing, 144),
            window(2880, 3000));
}

}  // namespace
}  // namespace kovra::window

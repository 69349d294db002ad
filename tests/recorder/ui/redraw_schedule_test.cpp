// When the overview next draws differently as the write position advances: a physical pixel of
// scroll, or a ruler label turning over.
#include "src/ui/redraw_schedule.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(RedrawSchedule, TheOverviewIsDueAtThePixelOrLabelThatComesFirst) {
  constexpr std::uint32_t kRate = 48000;
  // 7200 frames a point: ruler ticks every 15 s, labels in whole seconds.
  const struct {
    const char* what;
    std::uint64_t write;
    double fpp;
    float ppp;
    std::uint32_t rate;
    std::uint64_t due;
  } cases[] = {
      {"a pixel comes first", 984001, 7200, 1.0f, kRate, 991201},
      {"twice the pixels, half the frames", 984001, 7200, 2.0f, kRate, 987601},
      {"labels turn from -21s to -22s at 21.5 s", 1031900, 7200, 1.0f, kRate, 1032000},
      {"the newest tick stops reading now", 720010, 7200, 1.0f, kRate, 722400},
      {"without a rate only pixels count", 1000, 7200, 1.0f, 0, 8200},
      {"zoomed in past a frame a pixel", 5000, 0.5, 1.0f, kRate, 5001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(overview_due_position(c.write, c.fpp, c.ppp, c.rate), c.due) << c.what;
  }
}

TEST(RedrawSchedule, ChecksComeAtTheDueFrameOrTheCeilingWhicheverIsFirst) {
  EXPECT_DOUBLE_EQ(seconds_until_due(48000, 48480, 48000, 0.033), 0.01);
  EXPECT_DOUBLE_EQ(seconds_until_due(48000, 96000, 48000, 0.033), 0.033);
  EXPECT_DOUBLE_EQ(seconds_until_due(48000, 48000, 48000, 0.033), 0.0);
  EXPECT_DOUBLE_EQ(seconds_until_due(48000, kNeverDue, 0, 0.25), 0.25);
}

}  // namespace
}  // namespace quorvane

#include "src/ui/widgets/rulers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

TEST(RulerStep, IsTheFinestStepAtLeast72PointsApart) {
  EXPECT_EQ(ruler_step_seconds(48000, 100.0), 0.25);  // 0.1 s would be 48 points
  EXPECT_EQ(ruler_step_seconds(48000, 48000.0 / 720.0), 0.1);
  EXPECT_EQ(ruler_step_seconds(48000, 48000.0), 120.0);
  EXPECT_FALSE(ruler_step_seconds(48000, 1e9).has_value());
}

TEST(RulerLabels, RoundBeforeSplittingMinutesAndSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "now"},    {0.04, "now"},   {14.6, "-15s"},   {59.4, "-59s"},
      {59.6, "-1:00"}, {75.0, "-1:15"}, {119.7, "-2:00"}, {600.2, "-10:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(elapsed_label(c.seconds), c.text) << c.seconds;
}

TEST(RulerLabels, TicksBelowASecondApartCarryTheDecimalsTheirStepNeeds) {
  const struct {
    double seconds;
    double step;
    const char* text;
  } cases[] = {
      {0.04, 0.25, "now"},       {0.37, 0.25, "-0.37s"}, {0.62, 0.25, "-0.62s"},
      {0.87, 0.25, "-0.87s"},    {1.12, 0.25, "-1.12s"}, {0.5, 0.5, "-0.5s"},
      {1.0, 0.1, "-1.0s"},       {1.1, 0.1, "-1.1s"},    {59.96, 0.1, "-1:00.0"},
      {75.25, 0.25, "-1:15.25"}, {75.0, 5.0, "-1:15"},
  };
  for (const auto& c : cases) EXPECT_EQ(elapsed_label(c.seconds, c.step), c.text) << c.seconds;
  // Neighbouring ticks a quarter second apart, counted back from a write position that is not
  // on the grid, all read differently.
  std::vector<std::string> labels;
  for (int k = 0; k < 8; ++k) labels.push_back(elapsed_label(1.9 - 0.25 * k, 0.25));
  for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]) << i;
}

TEST(ClipDuration, RoundsToTenthsBeforeSplitting) {
  const struct {
    std::uint64_t frames;
    std::uint32_t rate;
    const char* text;
  } cases[] = {
      {96000, 48000, "0:02.0"},   {0, 48000, "0:00.0"},         {96000, 0, "0:00.0"},
      {3134400, 48000, "1:05.3"}, {2878080, 48000, "1:00.0"},  // 59.96 s
      {2877000, 48000, "0:59.9"}, {57600000, 48000, "20:00.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_clip_duration(c.frames, c.rate), c.text);
}

TEST(RulerTicks, FallOnStepMultiplesInsideTheView) {
  // 48000 frames/s, 100 frames per point: a tick every 0.25 s = 120 points.
  const WaveformView view{10.0f, 0.0f, 410.0f, 50.0f, 6000.0, 100.0};
  std::vector<std::pair<float, double>> ticks;
  for_each_ruler_tick(view, 48000, [&](float x, double frame) { ticks.emplace_back(x, frame); });
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0].second, 12000.0);
  EXPECT_FLOAT_EQ(ticks[0].first, 70.0f);
  EXPECT_FLOAT_EQ(ticks[2].first, 310.0f);
  // Nothing before frame 0 and nothing at rate 0.
  ticks.clear();
  for_each_ruler_tick(WaveformView{0.0f, 0.0f, 400.0f, 50.0f, -40000.0, 100.0}, 48000,
                      [&](float, double frame) { ticks.emplace_back(0.0f, frame); });
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front().second, 0.0);
  int calls = 0;
  for_each_ruler_tick(view, 0, [&](float, double) { ++calls; });
  EXPECT_EQ(calls, 0);
}

std::vector<GridLine> grid_lines(double fpp, GridSpec grid, double start = 0.0,
                                 float width = 400.0f, float digit_width = 0.0f) {
  std::vector<GridLine> lines;
  const WaveformView view{0.0f, 0.0f, width, 50.0f, start, fpp};
  for_each_grid_line(view, 48000, 0.0, grid, {200, 200, 200, 255}, digit_width,
                     [&](const GridLine& line) { lines.push_back(line); });
  return lines;
}

TEST(MusicalGrid, ChoosesSubdivisionsAtLeast8PointsApartAt120Bpm) {
  // Whole note 96000 frames; at 500 frames per point sixteenths lie 12 points apart.
  const auto fine = grid_lines(500.0, {120.0, 4, 4});
  ASSERT_GE(fine.size(), 5u);
  EXPECT_FLOAT_EQ(fine[1].x - fine[0].x, 12.0f);
  EXPECT_EQ(fine[0].width, 0.75f);  // quarter
  EXPECT_EQ(fine[1].width, 0.45f);  // sixteenth
  EXPECT_EQ(fine[2].width, 0.55f);  // eighth
  EXPECT_EQ(fine[4].width, 0.75f);
  EXPECT_EQ(fine[0].rgba, (std::array<std::uint8_t, 4>{144, 144, 144, 184}));
  // At 1000 frames per point sixteenths would be 6 points apart: eighths, 12 points.
  const auto coarse = grid_lines(1000.0, {120.0, 4, 4});
  EXPECT_FLOAT_EQ(coarse[1].x - coarse[0].x, 12.0f);
  EXPECT_EQ(coarse[1].width, 0.55f);
}

TEST(MusicalGrid, BarsCarryNumbersFromTheOriginAndThinOut) {
  // 6/8: a bar is 0.75 of a whole note, 72000 frames = 144 points at 500 frames per point.
  std::vector<GridLine> bars;
  for (const auto& line : grid_lines(500.0, {120.0, 6, 8})) {
    if (line.bar_number > 0) bars.push_back(line);
  }
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].bar_number, 1);
  EXPECT_EQ(bars[1].bar_number, 2);
  EXPECT_FLOAT_EQ(bars[1].x, 144.0f);
  EXPECT_EQ(bars[0].width, 1.15f);
  EXPECT_EQ(bars[0].rgba, kBarLineColour);
  // Zoomed out to 2 points a bar, every 4th bar is drawn, numbered 1, 5, 9...
  std::vector<int> numbers;
  for (const auto& line : grid_lines(48000.0, {120.0, 4, 4}, 100000.0)) {
    if (line.bar_number > 0) numbers.push_back(line.bar_number);
  }
  ASSERT_GE(numbers.size(), 2u);
  EXPECT_EQ(numbers[0] % 4, 1);
  EXPECT_EQ(numbers[1] - numbers[0], 4);
}

// A 20-minute clip fitted into 1028 points at 120 BPM: 600 bars, a bar line every 8 bars (13.7
// points apart), and three-digit numbers 5 points a digit that need 21 points: every 16th bar
// is numbered (1, 17, 33...), so neighbouring numbers never touch.
TEST(MusicalGrid, BarNumbersTooCloseToReadAreLeftOutEvenly) {
  const double fpp = 20.0 * 60.0 * 48000.0 / 1028.0;
  const auto lines = grid_lines(fpp, {120.0, 4, 4}, 0.0, 1028.0f, 5.0f);
  std::vector<GridLine> bar_lines;
  std::vector<GridLine> numbered;
  for (const auto& line : lines) {
    if (line.rgba != kBarLineColour) continue;
    bar_lines.push_back(line);
    if (line.bar_number > 0) numbered.push_back(line);
  }
  ASSERT_GE(bar_lines.size(), 70u) << "every drawn bar line stays";
  ASSERT_GE(numbered.size(), 20u);
  EXPECT_EQ(numbered[0].bar_number, 1);
  const int every = numbered[1].bar_number - numbered[0].bar_number;
  EXPECT_EQ(every, 16);
  for (std::size_t i = 1; i < numbered.size(); ++i) {
    EXPECT_EQ(numbered[i].bar_number - numbered[i - 1].bar_number, every);
    EXPECT_GE(numbered[i].x - numbered[i - 1].x, 3 * 5.0f + kBarLabelGap);
  }
}

TEST(MusicalGrid, BarLabelStrideDoublesUntilTheLabelFits) {
  const struct {
    double bar_points, line_stride;
    float label_width;
    double every;
  } cases[] = {
      {144.0, 1.0, 10.0f, 1.0},  // room to spare: every bar
      {10.0, 1.0, 10.0f, 2.0},   // 16 points needed
      {10.0, 1.0, 0.0f, 1.0},    // no label width: the line stride
      {2.0, 4.0, 15.0f, 16.0},   // bar lines 8 points apart, 21 needed: every 4th of them
      {0.0, 1.0, 10.0f, 1.0},    // no bars to space out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar_points);
    EXPECT_EQ(bar_label_stride(c.bar_points, c.line_stride, c.label_width), c.every);
  }
}

}  // namespace
}  // namespace quorvane

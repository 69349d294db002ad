// ctest-labels: unit
// The rulers of the clip editor as drawn, read back from the draw list: bar numbers, time labels
// and the selection's length badge lie on plates painted after every grid line (no line runs
// through them), and a time label that would be cut at the right edge is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/rulers.hpp"
#include "tests/support/clip_view_fixture.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

// The 1040 x 600 view with a clip: the waveform is [6, 58] to [1034, 594].
constexpr float kWaveTop = 58.0f;
constexpr float kWaveRight = 1034.0f;
// Where the ruler's labels (8-point text 3 points below the top) lie.
constexpr float kLabelBandBottom = kWaveTop + 14.0f;
constexpr std::uint32_t kRate = 48000;

std::vector<std::size_t> indices_where(const std::vector<kovra::gpu::UiVertex>& vertices,
                                       ImU32 colour, float top, float bottom) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const auto& v = vertices[i];
    if (v.rgba == colour && v.y >= top && v.y <= bottom) found.push_back(i);
  }
  return found;
}

TEST(ClipRulers, TimeLabelsAtTheRightEdgeAreWholeOrLeftOut) {
  // Clips whose last tick falls at or just before the right edge.
  for (const double seconds : {10.0, 9.99, 9.95, 9.9, 5.0, 4.98, 60.0, 59.8}) {
    SCOPED_TRACE(seconds);
    testing::ClipViewHarness h;
    h.state.grid.tempo_source = TempoSource::Time;
    install_clip(h.state, testing::ramp_clip(static_cast<std::size_t>(seconds * kRate), 1));
    h.frame();
    h.frame();
    const auto vertices = h.gui.vertices();
    const auto glyphs =
        indices_where(vertices, im_colour(kCaptionGrey), kWaveTop, kLabelBandBottom);
    ASSERT_GE(glyphs.size(), 24u) << "labels are drawn";
    for (const std::size_t i : glyphs) {
      ASSERT_LE(vertices[i].x, kWaveRight) << "a label runs past the right edge";
    }
  }
}

TEST(ClipRulers, BarNumbersAndTheLengthBadgeLieOnPlatesOverTheGridLines) {
  testing::ClipViewHarness h;
  // 480 BPM in 4/4: a bar is half a second; 60 seconds are 120 bars, 8.6 points each, so bar
  // lines every bar and numbers of up to three digits, wider than a bar.
  h.state.grid.tempo_source = TempoSource::Manual;
  h.state.grid.manual_bpm = 480.0;
  install_clip(h.state, testing::ramp_clip(60 * kRate, 1));
  h.state.grid.tempo_source = TempoSource::Manual;
  h.state.grid.manual_bpm = 480.0;
  h.state.edit_selection = FrameRange{10 * kRate, 50 * kRate};
  h.frame();
  h.frame();
  const auto vertices = h.gui.vertices();
  const auto lines = indices_where(vertices, im_colour(kBarLineColour), kWaveTop, 600.0f);
  ASSERT_FALSE(lines.empty()) << "bar lines are drawn";
  const std::size_t last_line = lines.back();
  const auto numbers = indices_where(vertices, im_colour(kCaptionGrey), kWaveTop, kLabelBandBottom);
  ASSERT_GE(numbers.size(), 40u) << "bar numbers are drawn";
  EXPECT_GT(numbers.front(), last_line) << "a bar line is drawn over a bar number";
  const auto plates =
      indices_where(vertices, im_colour(kViewBackground), kWaveTop, kLabelBandBottom);
  EXPECT_GE(std::count_if(plates.begin(), plates.end(),
                          [&](std::size_t i) { return i > last_line && i < numbers.front(); }),
            4)
      << "the numbers lie on plates";

  // The badge ("0:40.0 · 80 bars") just below the numbers, on its own plate.
  const auto badge = indices_where(vertices, im_colour(kNearWhite), kLabelBandBottom, 90.0f);
  ASSERT_GE(badge.size(), 24u) << "the length badge is drawn";
  EXPECT_TRUE(h.gui.drew_text_containing("0:40.0"));
  const auto badge_plates =
      indices_where(vertices, im_colour(kViewBackground), kLabelBandBottom, 90.0f);
  EXPECT_TRUE(std::any_of(badge_plates.begin(), badge_plates.end(), [&](std::size_t i) {
    return i < badge.front();
  })) << "the badge lies on a plate";
}

}  // namespace
}  // namespace quorvane

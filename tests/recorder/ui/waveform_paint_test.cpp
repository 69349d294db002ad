// Waveform meshes and rulers painted into a real GUI context without a GPU.
#include "src/ui/widgets/waveform_paint.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

#include "tests/support/gui_harness.hpp"

namespace quorvane {
namespace {

using kovra::gui::testing::GuiHarness;

const ImU32 kFill = IM_COL32(106, 200, 216, 255);

template <typename Paint>
void paint_in_window(GuiHarness& gui, Paint&& paint) {
  gui.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1040, 600));
    ImGui::Begin("paint", nullptr, ImGuiWindowFlags_NoDecoration);
    paint(*ImGui::GetWindowDrawList());
    ImGui::End();
  });
}

// Top and bottom of each column's quad by the column's centre x. A quad is four vertices of
// the fill colour, its first at the top left and its third at the bottom right.
std::map<int, std::pair<float, float>> quads(const GuiHarness& gui) {
  std::vector<kovra::gpu::UiVertex> fill;
  for (const auto& v : gui.vertices()) {
    if (v.rgba == kFill) fill.push_back(v);
  }
  std::map<int, std::pair<float, float>> out;
  for (std::size_t i = 0; i + 3 < fill.size(); i += 4) {
    const int x = static_cast<int>(std::lround((fill[i].x + fill[i + 2].x) / 2.0f));
    out[x] = {fill[i].y, fill[i + 2].y};
  }
  return out;
}

TEST(ClipWaveformPaint, SilenceIsAThinLineAndNaNColumnsAreLeftOut) {
  ClipBuffer clip;
  clip.channels = 1;
  clip.frames = 64;
  clip.samples.assign(64, 0.0f);
  for (std::size_t f = 8; f < 16; ++f) clip.samples[f] = std::numeric_limits<float>::quiet_NaN();
  WaveformCache cache;
  const WaveformView view{100.0f, 100.0f, 164.0f, 200.0f, 0.0, 1.0};
  update_clip_column_cache(cache, view, clip);
  GuiHarness gui;
  paint_in_window(gui, [&](ImDrawList& painter) {
    paint_clip_waveform(painter, rect_of(view), cache, {106, 200, 216});
  });
  const auto drawn = quads(gui);
  EXPECT_EQ(drawn.size(), 56u);  // 64 columns less 8 without audio
  for (const auto& [x, span] : drawn) {
    EXPECT_FALSE(x >= 108 && x <= 115) << x;
    EXPECT_FLOAT_EQ(span.first, 150.0f);  // lane centre
    EXPECT_NEAR(span.second - span.first, 0.6f, 1e-4f);
  }
}

TEST(ClipWaveformPaint, FullScaleFillsMostOfEachLane) {
  ClipBuffer clip;
  clip.channels = 2;
  clip.frames = 4;
  clip.samples = {1.0f, -2.0f, 1.0f, -2.0f, 1.0f, -2.0f, 1.0f, -2.0f};
  WaveformCache cache;
  const WaveformView view{100.0f, 100.0f, 104.0f, 200.0f, 0.0, 1.0};
  update_clip_column_cache(cache, view, clip);
  GuiHarness gui;
  paint_in_window(gui, [&](ImDrawList& painter) {
    paint_clip_waveform(painter, rect_of(view), cache, {106, 200, 216});
  });
  float top = 1e9f, bottom = -1e9f;
  for (const auto& v : gui.vertices()) {
    if (v.rgba != kFill) continue;
    top = std::min(top, v.y);
    bottom = std::max(bottom, v.y);
  }
  // Lane 0 (100..150): 1.0 reaches 125 - 23 = 102. Lane 1 (150..200): -2 is clamped to -1.05,
  // and the column keeps its 0.6 points of height below that.
  EXPECT_FLOAT_EQ(top, 102.0f);
  EXPECT_FLOAT_EQ(bottom, 175.0f + 1.05f * 23.0f + 0.6f);
}

TEST(WaveformRulers, GuideAndClipLabels) {
  GuiHarness gui;
  const std::uint32_t rate = 48000;
  // 100 frames per point: a tick every 0.25 s (12000 frames, 120 points).
  const WaveformView view{0.0f, 0.0f, 420.0f, 50.0f, 0.0, 100.0};
  paint_in_window(gui, [&](ImDrawList& painter) {
    paint_waveform_guides(painter, view, rate, 36000.0 + 0.04 * rate, {140, 146, 164});
  });
  EXPECT_TRUE(gui.drew_text("now"));
  paint_in_window(gui, [&](ImDrawList& painter) {
    paint_waveform_guides(painter, view, rate, 24000.0 + 75.0 * rate, {140, 146, 164});
  });
  // Ticks a quarter second apart read to the hundredth, so no two of them read alike.
  EXPECT_TRUE(gui.drew_text("-1:15.00"));
  EXPECT_TRUE(gui.drew_text("-1:14.75"));
  EXPECT_FALSE(gui.drew_text("-1:15"));
  const WaveformView later{0.0f, 0.0f, 400.0f, 50.0f, 90000.0, 100.0};
  paint_in_window(gui, [&](ImDrawList& painter) {
    paint_waveform_labels(painter, later, rate, {140, 146, 164});
  });
  EXPECT_TRUE(gui.drew_text("0:02.0"));
  EXPECT_FALSE(gui.drew_text("0:01.8"));  // before the view
  // A label that would run past the right edge is left out, not cut; its line stays.
  const WaveformView narrow{0.0f, 0.0f, 380.0f, 50.0f, 0.0, 100.0};
  paint_in_window(gui, [&](ImDrawList& painter) {
    paint_waveform_guides(painter, narrow, rate, 24000.0 + 75.0 * rate, {140, 146, 164});
  });
  EXPECT_TRUE(gui.drew_text("-1:15.00"));
  EXPECT_FALSE(gui.drew_text("-1:14.75"));
}

TEST(WaveformRulers, GridDrawsBarNumbersAt120Bpm) {
  GuiHarness gui;
  const WaveformView view{0.0f, 0.0f, 400.0f, 50.0f, 0.0, 500.0};
  paint_in_window(gui, [&](ImDrawList& painter) {
    paint_time_grid(painter, view, 48000, 0.0, GridSpec{120.0, 4, 4}, {200, 200, 200, 255});
  });
  // Bars of 96000 frames = 192 points: bars 1, 2 and 3 fit.
  EXPECT_TRUE(gui.drew_text("1"));
  EXPECT_TRUE(gui.drew_text("3"));
  EXPECT_FALSE(gui.drew_text("4"));
}

}  // namespace
}  // namespace quorvane

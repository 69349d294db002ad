// ctest-labels: unit
// The whole editor rendered offscreen on the GPU (Mesa's software Vulkan device where there is
// no GPU) with a clip loaded: the clip editor shows the amber "EDIT" badge at its top right and
// the clip's waveform in its colour inside the waveform rectangle, with the EDIT selection in
// its own colour. Set QUORVANE_TEST_SCREENSHOT to a file name to keep the picture (raw RGBA).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/screenshot.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/panels/panel_layout.hpp"
#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/theme.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/vulkan_device.hpp"

namespace quorvane {
namespace {

struct Shot {
  const kovra::gui::EditorScreenshot& image;
  // Pixels in [x0, x1) x [y0, y1) within 12 of a colour.
  int count(float x0, float y0, float x1, float y1, Rgb colour) const {
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(y0); y < static_cast<std::uint32_t>(y1); ++y) {
      for (auto x = static_cast<std::uint32_t>(x0); x < static_cast<std::uint32_t>(x1); ++x) {
        const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
        bool near = true;
        for (int i = 0; i < 3; ++i) near = near && std::abs(p[i] - colour[i]) <= 12;
        n += near ? 1 : 0;
      }
    }
    return n;
  }
  // Pixels of amber's hue, however faint: thin glyphs blend their colour with the background.
  int count_amber_hue(float x0, float y0, float x1, float y1) const {
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(y0); y < static_cast<std::uint32_t>(y1); ++y) {
      for (auto x = static_cast<std::uint32_t>(x0); x < static_cast<std::uint32_t>(x1); ++x) {
        const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
        const float r = p[0];
        n += r > 100 && std::abs(p[1] / r - 178.0f / 230.0f) < 0.06f &&
                     std::abs(p[2] / r - 58.0f / 230.0f) < 0.08f
                 ? 1
                 : 0;
      }
    }
    return n;
  }
};

ClipBuffer sine_clip(std::size_t frames) {
  ClipBuffer clip;
  clip.channels = 1;
  clip.frames = frames;
  clip.sample_rate = 48000;
  clip.source_end = frames;
  for (std::size_t f = 0; f < frames; ++f) {
    clip.samples.push_back(0.8f * std::sin(static_cast<float>(f) * 0.01f));
  }
  return clip;
}

TEST(ClipViewScreenshot, EditBadgeAndWaveformColours) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  auto params = params_new();
  testing::RecordingHost host{params};
  const kovra::EditorContext context = host.context();
  EditorState state = open_editor_state(params);
  install_clip(state, sine_clip(96000));
  state.edit_selection = FrameRange{48000, 72000};

  kovra::gui::ScreenshotRequest request;
  request.width = 1040;
  request.height = 600;
  request.theme = apply_editor_theme;
  request.font_bytes = kovra::gui::editor_font_bytes();
  request.ui = [&] { editor_update(state, context); };
  const auto shot = kovra::gui::render_screenshot(request);
  ASSERT_TRUE(shot);
  if (const char* keep = std::getenv("QUORVANE_TEST_SCREENSHOT")) {
    std::ofstream(keep, std::ios::binary)
        .write(reinterpret_cast<const char*>(shot->pixels.data()),
               static_cast<std::streamsize>(shot->pixels.size()));
  }

  const PanelLayout layout = panel_layout(1040, 600);
  const PanelRect view = inner_rect(layout.central, kCentralMargins);
  const Shot s{*shot};
  // "EDIT" in amber, 9 points, right-aligned at r - 11, top at t + 10; nothing amber elsewhere
  // along the rows.
  EXPECT_GT(s.count_amber_hue(view.right - 40, view.top + 8, view.right - 10, view.top + 22), 15);
  EXPECT_EQ(s.count_amber_hue(view.left, view.top, view.right - 45, view.top + 56), 0);
  // The waveform rectangle with a clip: [l + 6, t + 58] to [r - 6, b - 6]; the selection covers
  // its third quarter.
  const float w_left = view.left + 6;
  const float w_right = view.right - 6;
  const float quarter = (w_right - w_left) / 4;
  const float top = view.top + 58;
  const float bottom = view.bottom - 6;
  EXPECT_GT(s.count(w_left, top, w_left + quarter, bottom, {150, 220, 232}), 500);
  EXPECT_EQ(s.count(w_left, top, w_left + quarter, bottom, {244, 190, 148}), 0);
  // The selected waveform under the selection's translucent fill.
  EXPECT_GT(
      s.count(w_left + 2 * quarter + 4, top, w_left + 3 * quarter - 4, bottom, {238, 170, 128}),
      500);
  EXPECT_EQ(s.count(view.left, view.top, view.right, top - 2, {150, 220, 232}), 0)
      << "nothing of the waveform above its rectangle";
}

}  // namespace
}  // namespace quorvane

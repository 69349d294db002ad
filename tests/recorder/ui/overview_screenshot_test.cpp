// ctest-labels: unit
// The editor rendered offscreen on the GPU (Mesa's software Vulkan device where there is no GPU)
// while the ring still fills and the overview grows with it: when the editor, looking at the
// recorder between frames, finds that the overview would look the same, a frame drawn then shows
// the same overview to the pixel; when it asks for a frame, the overview differs. Without a
// sample rate the overview draws no ruler, so its columns, lane lines and write position are all
// there is to compare.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/screenshot.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/panels/overview.hpp"
#include "src/ui/panels/panel_layout.hpp"
#include "src/ui/widgets/theme.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/vulkan_device.hpp"

namespace quorvane {
namespace {

class GrowingOverviewScreenshot : public ::testing::TestWithParam<float> {
 protected:
  void record(std::uint64_t from, std::uint64_t to, float level) {
    testing::record_half_rate_tone(shared, from, to, level);
  }

  // The overview strip's pixels of one editor frame drawn now.
  std::vector<std::uint8_t> overview_pixels() {
    kovra::gui::ScreenshotRequest request;
    request.width = 1040;
    request.height = 600;
    request.scale = GetParam();
    request.theme = apply_editor_theme;
    request.font_bytes = kovra::gui::editor_font_bytes();
    request.ui = [&] { editor_update(state, context); };
    const auto shot = kovra::gui::render_screenshot(request);
    if (!shot) return {};
    const PanelRect strip = inner_rect(panel_layout(1040, 600).overview, kOverviewMargins);
    const auto pixel = [&](float points) {
      return static_cast<std::size_t>(std::floor(points * GetParam()));
    };
    std::vector<std::uint8_t> pixels;
    for (std::size_t y = pixel(strip.top); y < pixel(strip.top + kOverviewStripHeight); ++y) {
      const std::uint8_t* row = &shot->pixels[(y * shot->width + pixel(strip.left)) * 4];
      pixels.insert(pixels.end(), row, row + (pixel(strip.right) - pixel(strip.left)) * 4);
    }
    return pixels;
  }

  std::shared_ptr<RecorderParams> params = params_new();
  RecorderShared& shared = *params->shared;
  testing::RecordingHost host{params};
  kovra::EditorContext context = host.context();
  EditorState state = open_editor_state(params);
};

TEST_P(GrowingOverviewScreenshot, AFrameTheEditorDoesNotAskForWouldDrawTheSameOverview) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  shared.ring.store(ring_new(2, 20 * 48000, shared.ring.load()->generation() + 1));
  shared.sample_rate.store(0);
  shared.audition_position.store(-1);
  record(0, 748800, 0.5f);
  const auto drawn = overview_pixels();
  ASSERT_FALSE(drawn.empty());
  ASSERT_TRUE(state.drawn.growing);

  record(748800, 753600, 0.5f);
  ASSERT_TRUE(editor_recheck(state, context, 0.0)) << "a grown scale alone asks for no frame";
  const auto& drawn_columns = state.overview_waveform.columns;
  const auto& look_columns = state.overview_look.columns;
  ASSERT_EQ(look_columns.size(), drawn_columns.size());
  std::size_t moved = 0;
  for (std::size_t i = 0; i < look_columns.size(); ++i) {
    moved += look_columns[i].max != drawn_columns[i].max ? 1 : 0;
  }
  ASSERT_GT(moved, 0u) << "some columns' extremes moved, by less than a pixel";
  const auto same = overview_pixels();
  EXPECT_TRUE(same == drawn) << "the overview drawn again differs";

  record(753600, 753700, 0.9f);
  ASSERT_FALSE(editor_recheck(state, context, 0.0)) << "louder audio asks for a frame";
  const auto louder = overview_pixels();
  ASSERT_EQ(louder.size(), same.size());
  EXPECT_FALSE(louder == same);
}

INSTANTIATE_TEST_SUITE_P(Scales, GrowingOverviewScreenshot, ::testing::Values(1.0f, 1.5f));

}  // namespace
}  // namespace quorvane

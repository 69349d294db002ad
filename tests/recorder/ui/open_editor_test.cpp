// The recorder's editor as the plug-in hands it out: its size rules, and one frame rendered
// offscreen through the bridge (software Vulkan where there is no GPU) showing its header strip
// over the panel background.
#include "src/ui/open_editor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/vulkan_device.hpp"

namespace quorvane {
namespace {

std::array<int, 3> rgb_at(const kovra::EditorScreenshot& shot, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * shot.width + x) * 4;
  return {shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]};
}

TEST(RecorderEditor, SizeRulesAndAFrameWithItsHeader) {
  // The test process's own export folder is empty (tests/support/private_export_folder.cpp), so
  // the clip browser's column shows no rows.
  auto editor = open_editor(std::make_shared<RecorderParams>());
  EXPECT_EQ(editor->editor_size(), (kovra::EditorSize{1040, 600}));
  EXPECT_TRUE(editor->editor_can_resize());
  EXPECT_FALSE(editor->editor_creation_flag());
  EXPECT_EQ(editor->editor_min_size(), (kovra::EditorSize{820, 473}));
  EXPECT_EQ(editor->editor_max_size(), (kovra::EditorSize{1920, 1280}));
  EXPECT_EQ(editor->editor_aspect_ratio(), (kovra::EditorSize{1040, 600}));
  EXPECT_FALSE(editor->editor_resize_step());

  editor->editor_set_scale(1.0);
  KOVRA_REQUIRE_VULKAN_DEVICE();
  const auto shot = editor->editor_screenshot();
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 1040u);
  ASSERT_EQ(shot->height, 600u);
  EXPECT_EQ(rgb_at(*shot, 700, 20), (std::array<int, 3>{18, 22, 36}));
  EXPECT_EQ(rgb_at(*shot, 930, 400), (std::array<int, 3>{11, 13, 20}));  // clip browser panel
  EXPECT_EQ(rgb_at(*shot, 1000, 88), (std::array<int, 3>{8, 10, 16}));   // sunken search field
  EXPECT_EQ(rgb_at(*shot, 500, 400), (std::array<int, 3>{8, 10, 16}));   // clip editor view
  int accent = 0;                                                        // the logo's ring
  for (std::uint32_t x = 10; x < 46; ++x) {
    for (std::uint32_t y = 5; y < 42; ++y) {
      const auto p = rgb_at(*shot, x, y);
      accent +=
          (std::abs(p[0] - 106) < 30 && std::abs(p[1] - 200) < 30 && std::abs(p[2] - 216) < 30) ? 1
                                                                                                : 0;
    }
  }
  EXPECT_GT(accent, 40);
  int bright = 0;  // the title's glyphs
  for (std::uint32_t x = 49; x < 200; ++x) {
    for (std::uint32_t y = 6; y < 22; ++y) bright += rgb_at(*shot, x, y)[0] > 150 ? 1 : 0;
  }
  EXPECT_GT(bright, 50);
}

}  // namespace
}  // namespace quorvane

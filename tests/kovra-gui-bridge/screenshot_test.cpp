// ctest-labels: unit
// Offscreen screenshots on the GPU (Mesa's software Vulkan device where there is no GPU): sizes,
// colours at known places, the editor's symbols as real glyphs, large meshes.
#include "kovra-gui-bridge/src/screenshot.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "kovra-gui-bridge/src/font.hpp"
#include "tests/support/vulkan_device.hpp"

namespace kovra::gui {
namespace {

using Rgb = std::array<int, 3>;

constexpr Rgb kPanel{11, 13, 20};
constexpr Rgb kAccent{106, 200, 216};
constexpr Rgb kAmber{230, 178, 58};
constexpr Rgb kGreen{40, 220, 90};

Rgb pixel(const EditorScreenshot& shot, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * shot.width + x) * 4;
  return {shot.pixels[at], shot.pixels[at + 1], shot.pixels[at + 2]};
}

::testing::AssertionResult near(const Rgb& got, const Rgb& want) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > 1) {
      return ::testing::AssertionFailure()
             << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not (" << want[0] << ", "
             << want[1] << ", " << want[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// For looking at a shot: with KOVRA_SCREENSHOT_DIR set, a PPM (`name`.ppm) that image viewers and
// `convert` read is written there.
void save_for_looking(const EditorScreenshot& shot, const std::string& name) {
  const char* dir = std::getenv("KOVRA_SCREENSHOT_DIR");
  if (dir == nullptr) return;
  std::ofstream out(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
  out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
  for (std::size_t i = 0; i < shot.pixels.size(); i += 4) {
    out.write(reinterpret_cast<const char*>(&shot.pixels[i]), 3);
  }
}

// Ink box of a glyph of the 24-point monospace font drawn at `pos`, in pixels.
struct InkBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The test UI: a full-screen panel, an accent square, an amber bar along the right edge, the two
// symbols, and many small green cells (more than 65,536 vertices in one draw list).
struct TestUi {
  float width = 1040, height = 600;
  float scale = 1.0f;
  InkBox play, stop;
  void operator()() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(kPanel[0], kPanel[1], kPanel[2], 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(200, 100), ImVec2(300, 200),
                        IM_COL32(kAccent[0], kAccent[1], kAccent[2], 255));
    draw->AddRectFilled(ImVec2(width - 10, 0), ImVec2(width, height),
                        IM_COL32(kAmber[0], kAmber[1], kAmber[2], 255));
    ImFont* font = gui_font(FontFamily::Monospace, 24);
    const ImVec2 at(60, 400);
    draw->AddText(font, 24, at, IM_COL32_WHITE, "▶ ■");
    auto box = [&](unsigned c, float pen) {
      const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
      return InkBox{(at.x + pen) * scale + g->X0, at.y * scale + g->Y0,
                    (at.x + pen) * scale + g->X1, at.y * scale + g->Y1};
    };
    const float advance = font->FindGlyph(' ')->AdvanceX / scale;
    play = box(0x25B6, 0);
    stop = box(0x25A0, 2 * advance);
    for (int row = 0; row < 100; ++row) {
      for (int col = 0; col < 200; ++col) {
        const float x = 400 + 2.0f * static_cast<float>(col);
        const float y = 300 + 2.0f * static_cast<float>(row);
        draw->AddRectFilled(ImVec2(x, y), ImVec2(x + 2, y + 2),
                            IM_COL32(kGreen[0], kGreen[1], kGreen[2], 255));
      }
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  }
};

std::optional<EditorScreenshot> shoot(TestUi& ui, std::uint32_t width, std::uint32_t height,
                                      float scale) {
  ui.width = static_cast<float>(width);
  ui.height = static_cast<float>(height);
  ui.scale = scale;
  ScreenshotRequest request;
  request.width = width;
  request.height = height;
  request.scale = scale;
  request.font_bytes = editor_font_bytes();
  request.ui = std::ref(ui);
  return render_screenshot(request);
}

// Fraction of lit (bright) pixels in a part of an ink box (fractions of its width and height).
double lit(const EditorScreenshot& shot, const InkBox& box, float fx0, float fy0, float fx1,
           float fy1) {
  const float w = box.x1 - box.x0, h = box.y1 - box.y0;
  int count = 0, bright = 0;
  const auto y_end = static_cast<std::uint32_t>(box.y0 + fy1 * h);
  const auto x_end = static_cast<std::uint32_t>(box.x0 + fx1 * w);
  for (auto y = static_cast<std::uint32_t>(box.y0 + fy0 * h); y < y_end; ++y) {
    for (auto x = static_cast<std::uint32_t>(box.x0 + fx0 * w); x < x_end; ++x) {
      ++count;
      bright += pixel(shot, x, y)[0] > 200 ? 1 : 0;
    }
  }
  return count == 0 ? 0.0 : static_cast<double>(bright) / count;
}

// A file name with characters the editor font lacks, in the 24-point monospace font, and the ink
// box of its 日 as the last pass drew it.
struct NameUi {
  float scale = 1.0f;
  bool drawn_as_itself = false;  // 日 has a glyph of its own in the font drawn with
  InkBox sun;
  void operator()() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 200));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(kPanel[0], kPanel[1], kPanel[2], 255));
    ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration);
    ImFont* font = gui_font(FontFamily::Monospace, 24);
    const ImVec2 at(40, 80);
    ImGui::GetWindowDrawList()->AddText(font, 24, at, IM_COL32_WHITE, "Café ñoño 日本.wav");
    const float pen = font->CalcTextSizeA(24, 10000, 0, "Café ñoño ").x;
    const ImFontGlyph* g = font->FindGlyph(0x65E5);
    drawn_as_itself = g == font->FindGlyphNoFallback(0x65E5);
    sun = InkBox{(at.x + pen) * scale + g->X0, at.y * scale + g->Y0, (at.x + pen) * scale + g->X1,
                 at.y * scale + g->Y1};
    ImGui::End();
    ImGui::PopStyleColor();
  }
};

// Bands of consecutive pixel rows of a box that are mostly lit (the horizontal strokes of a glyph).
int lit_row_bands(const EditorScreenshot& shot, const InkBox& box) {
  int bands = 0;
  bool in_band = false;
  for (auto y = static_cast<std::uint32_t>(box.y0); y < static_cast<std::uint32_t>(box.y1); ++y) {
    int count = 0, bright = 0;
    for (auto x = static_cast<std::uint32_t>(box.x0); x < static_cast<std::uint32_t>(box.x1); ++x) {
      ++count;
      bright += pixel(shot, x, y)[0] > 128 ? 1 : 0;
    }
    const bool full = count > 0 && bright * 10 >= count * 6;
    bands += full && !in_band ? 1 : 0;
    in_band = full;
  }
  return bands;
}

TEST(ScreenshotSize, PixelSizesAreTruncatedAndRowsPaddedTo256Bytes) {
  struct Case {
    std::uint32_t points;
    float scale;
    std::uint32_t pixels;
  };
  for (const Case& c :
       {Case{1040, 1.0f, 1040}, Case{1040, 1.5f, 1560}, Case{600, 1.5f, 900},
        Case{1041, 1.25f, 1301}, Case{1040, 0.0f, 0}, Case{4000000000u, 2.0f, 4294967295u}}) {
    EXPECT_EQ(screenshot_pixels(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;
  }
  EXPECT_EQ(screenshot_padded_row(1040), 4352u);
  EXPECT_EQ(screenshot_padded_row(64), 256u);
  EXPECT_EQ(screenshot_padded_row(4294967295u), 17179869184u);  // no 32-bit wrap
}

TEST(Screenshot, TheTestUiAtScaleOneHasItsSizeColoursAndGlyphs) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  TestUi ui;
  auto shot = shoot(ui, 1040, 600, 1.0f);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 1040u);
  EXPECT_EQ(shot->height, 600u);
  EXPECT_EQ(shot->pixels.size(), 2'496'000u);
  EXPECT_TRUE(near(pixel(*shot, 50, 50), kPanel));
  EXPECT_TRUE(near(pixel(*shot, 250, 150), kAccent));
  EXPECT_TRUE(near(pixel(*shot, 1035, 300), kAmber));  // the last column is there: no padding
  EXPECT_TRUE(near(pixel(*shot, 1039, 599), kAmber));
  // The green cells past the 65,536th vertex are drawn where they belong.
  EXPECT_TRUE(near(pixel(*shot, 401, 301), kGreen));
  EXPECT_TRUE(near(pixel(*shot, 797, 497), kGreen));
  // ■ is a filled square; ▶ is a triangle pointing right (left edge full, right corners empty).
  EXPECT_GT(lit(*shot, ui.stop, 0.2f, 0.2f, 0.8f, 0.8f), 0.95);
  EXPECT_GT(lit(*shot, ui.play, 0.1f, 0.4f, 0.3f, 0.6f), 0.9);
  EXPECT_LT(lit(*shot, ui.play, 0.75f, 0.0f, 1.0f, 0.15f), 0.1);
  EXPECT_LT(lit(*shot, ui.play, 0.75f, 0.85f, 1.0f, 1.0f), 0.1);
  save_for_looking(*shot, "screenshot_test");
}

TEST(Screenshot, ScaledShotsKeepTheirLayout) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  TestUi ui;
  auto large = shoot(ui, 1040, 600, 1.5f);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->width, 1560u);
  EXPECT_EQ(large->height, 900u);
  EXPECT_EQ(large->pixels.size(), std::size_t{1560} * 900 * 4);
  EXPECT_TRUE(near(pixel(*large, 375, 225), kAccent));
  EXPECT_TRUE(near(pixel(*large, 75, 75), kPanel));
  EXPECT_GT(lit(*large, ui.stop, 0.2f, 0.2f, 0.8f, 0.8f), 0.95);

  auto odd = shoot(ui, 1041, 600, 1.25f);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->width, 1301u);
  EXPECT_EQ(odd->height, 750u);
  EXPECT_TRUE(near(pixel(*odd, 1300, 700), kAmber));
}

TEST(Screenshot, NoImageForAZeroOrOversizedTarget) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  TestUi ui;
  EXPECT_FALSE(shoot(ui, 1040, 600, 0.0f));
  EXPECT_FALSE(shoot(ui, 0, 600, 1.0f));
  // 1040 x 40 = 41,600 pixels wide: beyond any device's texture limit here.
  EXPECT_FALSE(shoot(ui, 1040, 600, 40.0f));
}

// A single screenshot pass meets the name's ideographs after the atlas was baked: the shot
// re-bakes and draws once more, so they come out as themselves, not as replacement boxes.
TEST(Screenshot, ANameInAnotherScriptIsDrawnWithItsOwnGlyphs) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    NameUi ui;
    ui.scale = scale;
    ScreenshotRequest request;
    request.width = 640;
    request.height = 200;
    request.scale = scale;
    request.font_bytes = editor_font_bytes();
    request.ui = std::ref(ui);
    auto shot = render_screenshot(request);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(ui.drawn_as_itself);
    EXPECT_GT(lit(*shot, ui.sun, 0.0f, 0.0f, 1.0f, 1.0f), 0.1) << "ink where 日 is";
    // 日: three horizontal strokes (top, middle, bottom) between two vertical ones; neither the
    // replacement glyph nor an empty box has three full-width bands.
    EXPECT_EQ(lit_row_bands(*shot, ui.sun), 3);
    save_for_looking(*shot, "screenshot_name_x" + std::to_string(static_cast<int>(scale)));
  }
}

}  // namespace
}  // namespace kovra::gui

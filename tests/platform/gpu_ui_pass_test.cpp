// What both GPU backends do alike to draw a pass: the transform from points to clip space with
// the y axis either way (Direct3D 12's is checked here too, where no Direct3D 12 device draws),
// the scissor of each draw within the area redrawn, and the rows of an offscreen read-back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/ui_pass.hpp"

namespace kovra::gpu {
namespace {

TEST(UiPassTransform, TheTargetsCornersLandOnClipSpacesCornersEitherWayUp) {
  UiPass pass;
  pass.scale[0] = pass.scale[1] = 2.0f;  // points to pixels
  pass.translate[0] = 10.0f;
  pass.translate[1] = 20.0f;
  struct Case {
    float x, y;  // a point of the pass
    ClipY up;
    float clip_x, clip_y;
  };
  // On a 100 x 50 target, point (-5, -10) is pixel (0, 0) and point (45, 15) pixel (100, 50).
  const Case cases[] = {
      {-5, -10, ClipY::Down, -1, -1}, {45, 15, ClipY::Down, 1, 1}, {20, 2.5f, ClipY::Down, 0, 0},
      {-5, -10, ClipY::Up, -1, 1},    {45, 15, ClipY::Up, 1, -1},  {20, 2.5f, ClipY::Up, 0, 0},
  };
  for (const Case& c : cases) {
    const std::array<float, 4> t = clip_transform(pass, 100, 50, c.up);
    EXPECT_NEAR(c.x * t[0] + t[2], c.clip_x, 1e-6f) << c.x << ", " << c.y;
    EXPECT_NEAR(c.y * t[1] + t[3], c.clip_y, 1e-6f) << c.x << ", " << c.y;
  }
}

TEST(UiPassScissor, DrawsAreCutToTheAreaAndThoseOutsideItAreLeftOut) {
  Texture* const a = reinterpret_cast<Texture*>(std::uintptr_t{16});
  Texture* const b = reinterpret_cast<Texture*>(std::uintptr_t{32});
  auto draw = [](Texture* texture, PixelRect clip, std::uint32_t indices = 3) {
    UiDraw d;
    d.scissor_x = clip.x;
    d.scissor_y = clip.y;
    d.scissor_width = clip.width;
    d.scissor_height = clip.height;
    d.texture = texture;
    d.index_count = indices;
    return d;
  };
  const std::vector<UiDraw> draws = {
      draw(a, {0, 0, 50, 50}),          // partly inside
      draw(a, {25, 22, 5, 5}),          // inside
      draw(b, {0, 0, 20, 20}),          // ends where the area starts
      draw(b, {25, 25, 10, 10}, 0),     // nothing to draw
      draw(nullptr, {25, 25, 10, 10}),  // no texture
      draw(b, {35, 20, 100, 5}),        // partly inside, another texture
  };
  UiPass pass;
  pass.draws = draws;
  std::vector<std::string> seen;
  record_draws(
      pass, PixelRect{20, 20, 20, 10},
      [&](const Texture& t) { seen.push_back(&t == a ? "bind a" : "bind b"); },
      [&](const UiDraw&, const PixelRect& s) {
        seen.push_back(std::to_string(s.x) + "," + std::to_string(s.y) + " " +
                       std::to_string(s.width) + "x" + std::to_string(s.height));
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"bind a", "20,20 20x10", "25,22 5x5", "bind b",
                                            "35,20 5x5"}));
}

TEST(UiPassScissor, RectanglesAtTheEndOfTheRangeDoNotWrap) {
  UiDraw far;
  far.scissor_x = 4294967000u;
  far.scissor_width = 1000;  // ends beyond 2^32
  far.scissor_height = 10;
  const auto cut = scissor_within(far, PixelRect{4294967100u, 0, 4294967295u - 4294967100u, 5});
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, (PixelRect{4294967100u, 0, 195, 5}));
  EXPECT_EQ(within_target(PixelRect{90, 40, 50, 50}, 100, 60), (PixelRect{90, 40, 10, 20}));
  EXPECT_TRUE(within_target(PixelRect{120, 0, 5, 5}, 100, 60).empty());
}

TEST(UiPassReadback, RowsArePaddedTo256BytesAndSizesOutsideTheLimitFail) {
  const auto rows = readback_rows(1040, 600, 16384);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->row, 4160u);
  EXPECT_EQ(rows->padded_row, 4352u);
  EXPECT_EQ(rows->buffer_size(), 4352u * 600);
  EXPECT_EQ(padded_rgba_row(4294967295u), 17179869184u) << "no 32-bit wrap";
  for (const auto& [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{16385u, 1u}}) {
    const auto refused = readback_rows(w, h, 16384);
    ASSERT_FALSE(refused) << w << " x " << h;
    EXPECT_EQ(refused.error(), "image size " + std::to_string(w) + " x " + std::to_string(h) +
                                   " is outside the device's limits");
  }

  // Three pixels a row: each padded row holds 12 bytes of pixels, then padding.
  const ReadbackRows three{3, 2, 12, 256};
  std::vector<std::uint8_t> mapped(512, 0xEE);
  for (std::uint8_t i = 0; i < 12; ++i) {
    mapped[i] = i;
    mapped[256 + i] = static_cast<std::uint8_t>(100 + i);
  }
  const std::vector<std::uint8_t> pixels = unpadded_pixels(mapped.data(), three);
  ASSERT_EQ(pixels.size(), 24u);
  EXPECT_EQ(pixels[11], 11);
  EXPECT_EQ(pixels[12], 100);
  EXPECT_EQ(pixels[23], 111);
}

}  // namespace
}  // namespace kovra::gpu

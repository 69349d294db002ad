// The GPU layer of the build (Vulkan on Linux, Direct3D 12 on Windows, under wine on Vulkan)
// drawing known passes offscreen: the point-to-pixel mapping, texture sampling and updates,
// scissors, blending and the clear colour, read back pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "tests/support/vulkan_device.hpp"

namespace kovra::gpu {
namespace {

using Rgba = std::array<int, 4>;

// Packs the channels with red in the lowest byte, so rgba(255, 0, 0, 255) is 0xFF0000FF.
constexpr std::uint32_t rgba(int r, int g, int b, int a) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(a) << 24;
}

// Holds a read-back target as tightly packed RGBA8 rows of 4 bytes per pixel.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  Rgba at(std::uint32_t x, std::uint32_t y) const {
    // For pixel (2, 1) in a 3-wide image, the offset is (1 * 3 + 2) * 4 = 20. The math is done in
    // size_t so that large targets do not wrap in 32 bits.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance = 2) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) {
      return ::testing::AssertionFailure()
             << "(" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << ") is not ("
             << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Quads (two triangles each) of a pass, all sampling one texture through their own UVs.
struct Quads {
  std::vector<UiVertex> vertices;
  std::vector<std::uint16_t> indices;
  std::vector<UiDraw> draws;
  void add(float x0, float y0, float x1, float y1, std::uint32_t colour, const Texture* texture,
           float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1,
           std::array<std::uint32_t, 4> scissor = {0, 0, 4096, 4096}) {
    // Each quad's indices are offset by the number of vertices added before it.
    const auto base = static_cast<std::uint16_t>(vertices.size());
    const auto first = static_cast<std::uint32_t>(indices.size());
    vertices.push_back({x0, y0, u0, v0, colour});
    vertices.push_back({x1, y0, u1, v0, colour});
    vertices.push_back({x1, y1, u1, v1, colour});
    vertices.push_back({x0, y1, u0, v1, colour});
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from corner 0 to corner 2.
    for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
    // Each quad is its own draw of 6 indices starting at first. The scissor is x, y, width and
    // height, and the default of 4096 square covers every target used here.
    draws.push_back({scissor[0], scissor[1], scissor[2], scissor[3], texture, first, 6, 0});
  }
  UiPass pass(const float clear[4]) const {
    UiPass p;
    p.vertices = vertices;
    p.indices = indices;
    p.draws = draws;
    for (int i = 0; i < 4; ++i) p.clear[i] = clear[i];
    return p;
  }
};

class GpuDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    KOVRA_REQUIRE_VULKAN_DEVICE();
    auto device = open_device(DeviceOptions{});
    ASSERT_TRUE(device) << device.error();
    device_ = std::move(*device);
    // A white texel for plain fills, as the GUI's font atlas has one.
    auto white = device_->create_texture(1, 1);
    ASSERT_TRUE(white) << white.error();
    white_ = std::move(*white);
    const std::uint8_t texel[4] = {255, 255, 255, 255};
    ASSERT_TRUE(device_->update_texture(*white_, 0, 0, 1, 1, texel));
  }

  // On a failed or wrongly sized read-back, the returned pixels are empty, so the caller's
  // ASSERT_FALSE(empty) stops the test before at() reads out of range.
  Image draw(const UiPass& pass, std::uint32_t width, std::uint32_t height) {
    auto pixels = device_->draw_offscreen(pass, width, height);
    EXPECT_TRUE(pixels) << pixels.error();
    Image image{width, height, pixels ? std::move(*pixels) : std::vector<std::uint8_t>{}};
    EXPECT_EQ(image.pixels.size(), std::size_t{width} * height * 4);
    if (image.pixels.size() != std::size_t{width} * height * 4) image.pixels.resize(0);
    return image;
  }

  std::unique_ptr<Device> device_;
  std::unique_ptr<Texture> white_;
};

// Clear colour shared by several tests, given as floats from 0 to 1.
constexpr float kBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The quad from (10, 20) to (30, 40) covers pixels 10 to 29 across and 20 to 39 down. The probes
// just outside each edge show that the far edges are exclusive.
TEST_F(GpuDraw, FilledQuadsLandWherePointsMapToPixels) {
  Quads quads;
  quads.add(10, 20, 30, 40, rgba(255, 0, 0, 255), white_.get());
  // Scaled by 2 and moved by (4, 6) pixels: (50, 10)-(60, 20) points cover (104, 26)-(124, 46).
  Quads scaled;
  scaled.add(50, 10, 60, 20, rgba(0, 255, 0, 255), white_.get());
  const Image plain = draw(quads.pass(kBlue), 160, 100);
  ASSERT_FALSE(plain.pixels.empty());
  UiPass moved = scaled.pass(kBlue);
  // Points are scaled, then moved: 50 * 2 + 4 = 104 and 60 * 2 + 4 = 124, so the last green column
  // is 123. Likewise 10 * 2 + 6 = 26 and 20 * 2 + 6 = 46 give a last green row of 45.
  moved.scale[0] = moved.scale[1] = 2.0f;
  moved.translate[0] = 4.0f;
  moved.translate[1] = 6.0f;
  const Image transformed = draw(moved, 160, 100);
  ASSERT_FALSE(transformed.pixels.empty());

  struct Probe {
    const Image* image;
    std::uint32_t x, y;
    Rgba want;
  };
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  for (const Probe& p :
       {Probe{&plain, 10, 20, red}, Probe{&plain, 29, 39, red}, Probe{&plain, 9, 20, blue},
        Probe{&plain, 30, 39, blue}, Probe{&plain, 20, 19, blue}, Probe{&plain, 20, 40, blue},
        Probe{&plain, 159, 99, blue}, Probe{&transformed, 104, 26, green},
        Probe{&transformed, 123, 45, green}, Probe{&transformed, 103, 30, blue},
        Probe{&transformed, 110, 46, blue}}) {
    EXPECT_TRUE(near(p.image->at(p.x, p.y), p.want))
        << (p.image == &plain ? "plain" : "transformed") << " at " << p.x << ", " << p.y;
  }
}

TEST_F(GpuDraw, TexturesAreSampledTintedAndUpdatedInPlace) {
  // Four texels in a row: red, green, blue, white; each quad samples one texel's centre.
  auto texture = device_->create_texture(4, 1);
  ASSERT_TRUE(texture) << texture.error();
  const std::vector<std::uint8_t> row = {255, 0, 0,   255, 0,   255, 0,   255,
                                         0,   0, 255, 255, 255, 255, 255, 255};
  ASSERT_TRUE(device_->update_texture(**texture, 0, 0, 4, 1, row));
  Quads quads;
  for (int i = 0; i < 4; ++i) {
    // Texel i's centre is at u = (i + 0.5) / 4; for example, i = 2 gives 0.625, the blue texel.
    const float u = (static_cast<float>(i) + 0.5f) / 4.0f;
    quads.add(static_cast<float>(i) * 20, 0, static_cast<float>(i) * 20 + 20, 20,
              rgba(255, 255, 255, 255), texture->get(), u, 0.5f, u, 0.5f);
  }
  // The white texel tinted by the vertex colour.
  quads.add(0, 20, 20, 40, rgba(200, 100, 50, 255), texture->get(), 0.875f, 0.5f, 0.875f, 0.5f);
  const float black[4] = {0, 0, 0, 1};
  Image before = draw(quads.pass(black), 80, 40);
  ASSERT_FALSE(before.pixels.empty());
  EXPECT_TRUE(near(before.at(10, 10), {255, 0, 0, 255}));
  EXPECT_TRUE(near(before.at(30, 10), {0, 255, 0, 255}));
  EXPECT_TRUE(near(before.at(50, 10), {0, 0, 255, 255}));
  EXPECT_TRUE(near(before.at(70, 10), {255, 255, 255, 255}));
  EXPECT_TRUE(near(before.at(10, 30), {200, 100, 50, 255}));

  // A partial update changes only its texel (the second one becomes yellow).
  const std::uint8_t yellow[4] = {255, 255, 0, 255};
  // Updates the single texel at x = 1, leaving its neighbours as drawn before.
  ASSERT_TRUE(device_->update_texture(**texture, 1, 0, 1, 1, yellow));
  Image after = draw(quads.pass(black), 80, 40);
  ASSERT_FALSE(after.pixels.empty());
  EXPECT_TRUE(near(after.at(10, 10), {255, 0, 0, 255}));
  EXPECT_TRUE(near(after.at(30, 10), {255, 255, 0, 255}));
  EXPECT_TRUE(near(after.at(50, 10), {0, 0, 255, 255}));
}

TEST_F(GpuDraw, ScissorsClipAndAlphaBlendsOverTheClearColour) {
  Quads quads;
  // A quad over the whole target, clipped to (20, 10)-(50, 30).
  quads.add(0, 0, 64, 48, rgba(255, 255, 0, 255), white_.get(), 0, 0, 1, 1, {20, 10, 30, 20});
  // Half-transparent red over the blue clear colour: straight alpha "over".
  quads.add(0, 36, 16, 48, rgba(255, 0, 0, 128), white_.get());
  Image image = draw(quads.pass(kBlue), 64, 48);
  ASSERT_FALSE(image.pixels.empty());
  const Rgba yellow{255, 255, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_TRUE(near(image.at(20, 10), yellow));
  EXPECT_TRUE(near(image.at(49, 29), yellow));
  EXPECT_TRUE(near(image.at(19, 20), blue));
  EXPECT_TRUE(near(image.at(50, 20), blue));
  EXPECT_TRUE(near(image.at(30, 9), blue));
  EXPECT_TRUE(near(image.at(30, 30), blue));
  // Colour: 255 * 128/255 over 255 * 127/255 blue; alpha: 128 + 255 * 127/255.
  EXPECT_TRUE(near(image.at(8, 42), {128, 0, 127, 255}));
}

TEST_F(GpuDraw, OffscreenSizesOutsideTheLimitsGiveNoImage) {
  Quads quads;
  quads.add(0, 0, 4, 4, rgba(255, 255, 255, 255), white_.get());
  // Zero width, zero height and one past the device's limit are each refused rather than producing
  // an image.
  const std::uint32_t limit = device_->max_texture_dimension();
  EXPECT_GE(limit, 8192u);
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{limit + 1, 10u}}) {
    EXPECT_FALSE(device_->draw_offscreen(quads.pass(kBlue), w, h)) << w << " x " << h;
  }
  // An odd width (rows padded on the GPU) comes back without padding.
  Image odd = draw(quads.pass(kBlue), 67, 3);
  ASSERT_FALSE(odd.pixels.empty());
  // The 4 by 4 quad covers the top-left corner, and the far corner keeps the clear colour, so both
  // ends of the unpadded rows are checked.
  EXPECT_TRUE(near(odd.at(66, 2), {0, 0, 255, 255}));
  EXPECT_TRUE(near(odd.at(0, 0), {255, 255, 255, 255}));
}

}  // namespace
}  // namespace kovra::gpu

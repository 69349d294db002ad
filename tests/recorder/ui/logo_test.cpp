// ctest-labels: unit asan
#include "src/ui/panels/logo.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

// 300 × 300 pixels at four bytes each is 360000 bytes. Every fourth byte from index 3 is alpha.
TEST(Logo, TheEmbeddedPngDecodesTo300By300Rgba) {
  const auto image = decode_png_rgba(logo_png_bytes());
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 300u);
  EXPECT_EQ(image->height, 300u);
  ASSERT_EQ(image->rgba.size(), 300u * 300u * 4u);
  // Opaque everywhere, dark in the corner, and the accent ring somewhere on the middle row.
  for (std::size_t i = 3; i < image->rgba.size(); i += 4) ASSERT_EQ(image->rgba[i], 255);
  // Byte 0 is the red value of the top-left pixel.
  EXPECT_LT(image->rgba[0], 40);
  bool accent = false;
  for (std::size_t x = 0; x < 300; ++x) {
    // Pixel (x, 150) starts at byte (150·300 + x)·4, so this loop scans the middle row for the
    // accent colour.
    const std::uint8_t* p = &image->rgba[(150 * 300 + x) * 4];
    accent = accent || (p[0] == 106 && p[1] == 200 && p[2] == 216);
  }
  EXPECT_TRUE(accent);
}

// Ten bytes fail at the header check, so that error names the header. Half the file keeps a good
// header and fails later, naming the frame.
TEST(Logo, BrokenDataFailsWithTheHeaderOrFrameText) {
  std::vector<std::uint8_t> bytes(logo_png_bytes().begin(), logo_png_bytes().end());
  const auto no_header = decode_png_rgba(std::span(bytes).first(10));
  ASSERT_FALSE(no_header.ok());
  EXPECT_EQ(no_header.error(), "logo PNG header");
  // A good header over pixels that are cut off.
  const auto cut = decode_png_rgba(std::span(bytes).first(bytes.size() / 2));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "logo PNG frame");
}

// Each converter writes four bytes per pixel. Grey is copied into red, green and blue, and alpha
// is 255 wherever the input format carries none.
TEST(Logo, PixelConversionsFillInColourAndAlpha) {
  const std::vector<std::uint8_t> grey = {7, 200};
  EXPECT_EQ(png_grey_rows_to_rgba(grey),
            (std::vector<std::uint8_t>{7, 7, 7, 255, 200, 200, 200, 255}));
  const std::vector<std::uint8_t> grey_alpha = {9, 128};
  EXPECT_EQ(png_grey_alpha_rows_to_rgba(grey_alpha), (std::vector<std::uint8_t>{9, 9, 9, 128}));
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(png_rgb_rows_to_rgba(rgb), (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

}  // namespace
}  // namespace quorvane

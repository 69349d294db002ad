// The product logo: a PNG built into the program, decoded once per GUI context into RGBA pixels
// for a texture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace quorvane {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, straight alpha
};

// The embedded PNG (300 x 300, 8-bit RGB).
std::span<const std::uint8_t> logo_png_bytes();

// Pixel conversions of decoded rows: grey g -> (g, g, g, 255), grey with alpha (g, a) ->
// (g, g, g, a), RGB -> (r, g, b, 255).
std::vector<std::uint8_t> png_grey_rows_to_rgba(std::span<const std::uint8_t> grey);
std::vector<std::uint8_t> png_grey_alpha_rows_to_rgba(std::span<const std::uint8_t> grey_alpha);
std::vector<std::uint8_t> png_rgb_rows_to_rgba(std::span<const std::uint8_t> rgb);

// Decodes a PNG to RGBA with 8 bits per sample, palettes and transparency expanded. Fails with
// "logo PNG header" when the header cannot be read and "logo PNG frame" when the pixels cannot.
kovra::Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace quorvane

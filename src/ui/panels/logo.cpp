/*
 * Decodes the built-in logo PNG with stb_image and widens whatever channel count it yields to
 * four-byte RGBA. decode_png_rgba first reads the header, then loads the pixels into memory owned
 * by a unique_ptr that frees them through stb. It then passes them by channel count to one of the
 * row converters, which all share one loop template.
 */
#include "src/ui/panels/logo.hpp"

#include <cstddef>
#include <limits>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

extern const unsigned char quorvane_logo_png[];
extern const std::size_t quorvane_logo_png_size;

namespace quorvane {

namespace {

// Walks the bytes In at a time and lets fn append one RGBA pixel for each step; trailing bytes
// short of a whole pixel are skipped. Reserving size / In * 4 bytes covers the output exactly.
template <std::size_t In, typename Fn>
std::vector<std::uint8_t> expand(std::span<const std::uint8_t> pixels, Fn&& fn) {
  std::vector<std::uint8_t> out;
  out.reserve(pixels.size() / In * 4);
  for (std::size_t i = 0; i + In <= pixels.size(); i += In) fn(out, pixels.data() + i);
  return out;
}

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

std::span<const std::uint8_t> logo_png_bytes() {
  return {quorvane_logo_png, quorvane_logo_png_size};
}

std::vector<std::uint8_t> png_grey_rows_to_rgba(std::span<const std::uint8_t> grey) {
  return expand<1>(grey, [](auto& out, const std::uint8_t* p) {
    out.insert(out.end(), {p[0], p[0], p[0], 255});
  });
}

std::vector<std::uint8_t> png_grey_alpha_rows_to_rgba(std::span<const std::uint8_t> grey_alpha) {
  return expand<2>(grey_alpha, [](auto& out, const std::uint8_t* p) {
    out.insert(out.end(), {p[0], p[0], p[0], p[1]});
  });
}

std::vector<std::uint8_t> png_rgb_rows_to_rgba(std::span<const std::uint8_t> rgb) {
  return expand<3>(rgb, [](auto& out, const std::uint8_t* p) {
    out.insert(out.end(), {p[0], p[1], p[2], 255});
  });
}

kovra::Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png) {
  // stb takes the length as int, so a larger buffer fails here before the cast below could wrap.
  if (png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return kovra::Error{"logo PNG header"};
  }
  const auto length = static_cast<int>(png.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reading the header first rejects an unreadable or zero-sized image before any pixels are
  // decoded.
  if (stbi_info_from_memory(png.data(), length, &width, &height, &channels) == 0 || width <= 0 ||
      height <= 0) {
    return kovra::Error{"logo PNG header"};
  }
  // stb_image expands palettes to RGB(A) and 16-bit samples to 8 bits on its own.
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(png.data(), length, &width, &height, &channels, 0));
  // Asking for 0 components keeps the file's own channel count, which the switch below needs in
  // 1..4.
  if (!pixels || channels < 1 || channels > 4) return kovra::Error{"logo PNG frame"};
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::span<const std::uint8_t> decoded(pixels.get(),
                                              count * static_cast<std::size_t>(channels));
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  switch (channels) {
    case 1:
      image.rgba = png_grey_rows_to_rgba(decoded);
      break;
    case 2:
      image.rgba = png_grey_alpha_rows_to_rgba(decoded);
      break;
    case 3:
      image.rgba = png_rgb_rows_to_rgba(decoded);
      break;
    default:
      // Four channels are already RGBA and are copied as they are.
      image.rgba.assign(decoded.begin(), decoded.end());
      break;
  }
  return image;
}

}  // namespace quorvane

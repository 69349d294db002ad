/*
 * Implements the backend-neutral parts of drawing a UI pass: the transform pushed to the vertex
 * shader, clipping a damage rectangle and each draw's scissor to the target, and the row layout of
 * an offscreen read-back. For a read-back, readback_rows validates the size and fixes both
 * strides, the device fills buffer_size() bytes, and unpadded_pixels then strips each row's
 * padding.
 */
#include "platform/gpu/ui_pass.hpp"

#include <algorithm>
#include <cstring>

namespace kovra::gpu {

std::array<float, 4> clip_transform(const UiPass& pass, std::uint32_t width, std::uint32_t height,
                                    ClipY y) {
  const float sx = 2.0f / static_cast<float>(width);
  const float sy = 2.0f / static_cast<float>(height);
  // Example with width 800: a pixel x of 400 gives 400 * 2/800 - 1 = 0, the centre. With y up,
  // pixel y 0 maps to clip +1, the top edge.
  if (y == ClipY::Up) {
    return {pass.scale[0] * sx, -pass.scale[1] * sy, pass.translate[0] * sx - 1.0f,
            1.0f - pass.translate[1] * sy};
  }
  return {pass.scale[0] * sx, pass.scale[1] * sy, pass.translate[0] * sx - 1.0f,
          pass.translate[1] * sy - 1.0f};
}

bool draws_anything(const UiPass& pass) {
  return !pass.vertices.empty() && !pass.indices.empty() && !pass.draws.empty();
}

PixelRect within_target(const PixelRect& area, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t x = std::min(area.x, width);
  const std::uint32_t y = std::min(area.y, height);
  // width - x cannot underflow because x was clamped to at most width, so an area starting past
  // the edge becomes zero-sized.
  return {x, y, std::min(area.width, width - x), std::min(area.height, height - y)};
}

std::optional<PixelRect> scissor_within(const UiDraw& draw, const PixelRect& area) {
  // In 64 bits: a rectangle may reach past the 32-bit range.
  const std::uint64_t x0 = std::max(draw.scissor_x, area.x);
  const std::uint64_t y0 = std::max(draw.scissor_y, area.y);
  const std::uint64_t x1 = std::min(std::uint64_t{draw.scissor_x} + draw.scissor_width,
                                    std::uint64_t{area.x} + area.width);
  const std::uint64_t y1 = std::min(std::uint64_t{draw.scissor_y} + draw.scissor_height,
                                    std::uint64_t{area.y} + area.height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return PixelRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                   static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

std::uint64_t padded_rgba_row(std::uint32_t width) {
  constexpr std::uint64_t kAlignment = 256;
  // Example: width 100 gives 400 bytes, which rounds up to 512.
  return (std::uint64_t{width} * 4 + kAlignment - 1) & ~(kAlignment - 1);
}

Result<ReadbackRows> readback_rows(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  if (auto fits = size_within_limits("image", width, height, limit); !fits) {
    return Error{fits.error()};
  }
  return ReadbackRows{width, height, std::uint64_t{width} * 4, padded_rgba_row(width)};
}

std::vector<std::uint8_t> unpadded_pixels(const void* mapped, const ReadbackRows& rows) {
  std::vector<std::uint8_t> pixels(rows.row * rows.height);
  const auto* bytes = static_cast<const std::uint8_t*>(mapped);
  for (std::uint64_t y = 0; y < rows.height; ++y) {
    std::memcpy(pixels.data() + y * rows.row, bytes + y * rows.padded_row, rows.row);
  }
  return pixels;
}

}  // namespace kovra::gpu

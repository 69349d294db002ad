// What drawing a UiPass asks of every backend alike, written once for the Vulkan and the
// Direct3D 12 devices (internal to the GPU layer): the transform from the pass's points to clip
// space, each draw's scissor within the area redrawn, and the size checks and row layout of an
// offscreen image that is read back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/result.hpp"

namespace kovra::gpu {

// Which way clip space's y axis points: down in Vulkan, up in Direct3D 12.
enum class ClipY : std::uint8_t { Down, Up };

// The vertex shader's constants (scale x, scale y, translate x, translate y) that take the pass's
// points to the clip space of a width x height target: pixel = point * pass.scale +
// pass.translate, then x_clip = x_px * 2 / width - 1 and y likewise, mirrored where y points up.
std::array<float, 4> clip_transform(const UiPass& pass, std::uint32_t width, std::uint32_t height,
                                    ClipY y);

// Whether the pass draws anything beyond its clear.
bool draws_anything(const UiPass& pass);

// The whole of a width x height target.
inline PixelRect whole_target(std::uint32_t width, std::uint32_t height) {
  return {0, 0, width, height};
}

// A damage rectangle cut to a width x height target.
PixelRect within_target(const PixelRect& area, std::uint32_t width, std::uint32_t height);

// The part of the draw's scissor inside `area`; none when the draw changes nothing there.
std::optional<PixelRect> scissor_within(const UiDraw& draw, const PixelRect& area);

// Records the pass's draws that reach into `area`, in order: bind(texture) whenever the texture
// changes from the draw before, then draw(draw, scissor) with the draw's scissor within the area.
template <typename Bind, typename Draw>
void record_draws(const UiPass& pass, const PixelRect& area, Bind&& bind, Draw&& draw) {
  const Texture* bound = nullptr;
  for (const UiDraw& each : pass.draws) {
    if (each.texture == nullptr || each.index_count == 0) continue;
    const std::optional<PixelRect> scissor = scissor_within(each, area);
    if (!scissor) continue;
    if (each.texture != bound) {
      bind(*each.texture);
      bound = each.texture;
    }
    draw(each, *scissor);
  }
}

// Bytes from one row of width RGBA8 pixels to the next in a buffer that an image is copied to or
// from: rounded up to 256, as Direct3D 12 requires (and Vulkan accepts).
std::uint64_t padded_rgba_row(std::uint32_t width);

// An offscreen RGBA8 image read back through a buffer of padded rows.
struct ReadbackRows {
  std::uint32_t width = 0, height = 0;
  std::uint64_t row = 0;         // bytes of one row of pixels
  std::uint64_t padded_row = 0;  // bytes from one row to the next in the buffer
  std::uint64_t buffer_size() const { return padded_row * height; }
};

// The rows of a width x height offscreen image on a device whose largest texture side is
// `limit`; fails for a zero side or one beyond the limit. Sizes are 64-bit.
Result<ReadbackRows> readback_rows(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// The pixels of a mapped read-back buffer: rows top to bottom, width x 4 bytes each, no padding.
std::vector<std::uint8_t> unpadded_pixels(const void* mapped, const ReadbackRows& rows);

}  // namespace kovra::gpu

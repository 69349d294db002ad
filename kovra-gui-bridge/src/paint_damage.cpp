/*
 * Finds the screen rectangle that differs between the last drawn UI pass and the next one. resolve
 * turns every triangle into a hash of its texture, scissor and vertices plus its pixel bounds
 * clipped to the scissor. damage compares that list with the previous one by common prefix and
 * suffix and joins the bounds of what differs; nullopt asks for a full redraw, an empty rect for
 * none. drawn must follow each damage call, telling whether the frame reached the screen so the
 * list can become the baseline.
 */
#include "kovra-gui-bridge/src/paint_damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kovra::gui {

namespace {

// One multiply-xorshift step; chaining it makes the hash depend on the order of the values.
std::uint64_t mix(std::uint64_t h, std::uint64_t value) {
  h = (h ^ value) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// The vertex's bytes are hashed as three zero-padded 64-bit words.
std::uint64_t mix_vertex(std::uint64_t h, const gpu::UiVertex& v) {
  std::uint64_t words[3] = {0, 0, 0};
  std::memcpy(words, &v, sizeof(v));
  return mix(mix(mix(h, words[0]), words[1]), words[2]);
}

// Outward to whole pixels, clamped to what an int32 holds (the scissor clips it further).
std::int32_t pixel_floor(float v) {
  return static_cast<std::int32_t>(std::clamp(std::floor(v), -1.0e9f, 1.0e9f));
}
std::int32_t pixel_ceil(float v) {
  return static_cast<std::int32_t>(std::clamp(std::ceil(v), -1.0e9f, 1.0e9f));
}

}  // namespace

bool DamageTracker::resolve(const gpu::UiPass& pass, std::uint32_t width, std::uint32_t height) {
  current_.clear();
  current_frame_.width = width;
  current_frame_.height = height;
  std::copy(pass.scale, pass.scale + 2, current_frame_.scale);
  std::copy(pass.translate, pass.translate + 2, current_frame_.translate);
  std::copy(pass.clear, pass.clear + 4, current_frame_.clear);
  // Sizes clamp to 2^30 so that scissor ends still fit an int32.
  const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 1u << 30));
  const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(height, 1u << 30));
  for (const gpu::UiDraw& draw : pass.draws) {
    if (draw.texture == nullptr || draw.index_count == 0) continue;
    // Indices or vertices out of range make resolve fail, which damage turns into a full redraw.
    if (std::uint64_t{draw.first_index} + draw.index_count > pass.indices.size()) return false;
    if (draw.vertex_offset < 0) return false;
    const std::uint64_t base = static_cast<std::uint64_t>(draw.vertex_offset);
    // Texture and scissor are folded into every triangle's hash, so the same geometry drawn with
    // another texture or clip counts as changed.
    std::uint64_t key = mix(0x9E3779B97F4A7C15ull, reinterpret_cast<std::uintptr_t>(draw.texture));
    key = mix(key, (std::uint64_t{draw.scissor_x} << 32) | draw.scissor_y);
    key = mix(key, (std::uint64_t{draw.scissor_width} << 32) | draw.scissor_height);
    const std::int32_t sx0 = static_cast<std::int32_t>(std::min<std::uint32_t>(draw.scissor_x, w));
    const std::int32_t sy0 = static_cast<std::int32_t>(std::min<std::uint32_t>(draw.scissor_y, h));
    const std::int32_t sx1 = static_cast<std::int32_t>(
        std::min<std::uint64_t>(std::uint64_t{draw.scissor_x} + draw.scissor_width, w));
    const std::int32_t sy1 = static_cast<std::int32_t>(
        std::min<std::uint64_t>(std::uint64_t{draw.scissor_y} + draw.scissor_height, h));
    const std::uint16_t* index = pass.indices.data() + draw.first_index;
    // Trailing indices short of a whole triangle are skipped.
    for (std::uint32_t i = 0; i + 3 <= draw.index_count; i += 3) {
      Triangle t{key, sx0, sy0, sx1, sy1};
      float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
      for (int k = 0; k < 3; ++k) {
        const std::uint64_t at = base + index[i + k];
        if (at >= pass.vertices.size()) return false;
        const gpu::UiVertex& v = pass.vertices[at];
        t.hash = mix_vertex(t.hash, v);
        const float px = v.x * pass.scale[0] + pass.translate[0];
        const float py = v.y * pass.scale[1] + pass.translate[1];
        min_x = std::min(min_x, px);
        max_x = std::max(max_x, px);
        min_y = std::min(min_y, py);
        max_y = std::max(max_y, py);
      }
      // One pixel beyond the rounded bounds covers any rasteriser rounding at the edges; a
      // position that is not finite keeps the whole scissor.
      if (std::isfinite(min_x) && std::isfinite(max_x) && std::isfinite(min_y) &&
          std::isfinite(max_y)) {
        // For example, bounds from 10.3 to 20.2 give pixels 9 to 22 before the scissor clamp.
        t.x0 = std::max(t.x0, pixel_floor(min_x) - 1);
        t.y0 = std::max(t.y0, pixel_floor(min_y) - 1);
        t.x1 = std::min(t.x1, pixel_ceil(max_x) + 1);
        t.y1 = std::min(t.y1, pixel_ceil(max_y) + 1);
      }
      current_.push_back(t);
    }
  }
  return true;
}

std::optional<gpu::PixelRect> DamageTracker::damage(const gpu::UiPass& pass, std::uint32_t width,
                                                    std::uint32_t height) {
  const bool resolved = resolve(pass, width, height);
  const bool full =
      !resolved || full_next_ || !previous_valid_ || !(current_frame_ == previous_frame_);
  // A failed resolve also forces the next call to be full, since its partial list may become the
  // baseline.
  full_next_ = !resolved;
  if (full) return std::nullopt;

  const std::size_t old_count = previous_.size();
  const std::size_t new_count = current_.size();
  const std::size_t common = std::min(old_count, new_count);
  std::size_t prefix = 0;
  while (prefix < common && previous_[prefix] == current_[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < common - prefix &&
         previous_[old_count - 1 - suffix] == current_[new_count - 1 - suffix]) {
    ++suffix;
  }
  std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  auto add = [&](const Triangle& t) {
    // Triangles clipped to nothing add no area.
    if (t.x1 <= t.x0 || t.y1 <= t.y0) return;
    x0 = std::min(x0, t.x0);
    y0 = std::min(y0, t.y0);
    x1 = std::max(x1, t.x1);
    y1 = std::max(y1, t.y1);
  };
  for (std::size_t i = prefix; i < old_count - suffix; ++i) add(previous_[i]);
  for (std::size_t i = prefix; i < new_count - suffix; ++i) add(current_[i]);
  if (x1 <= x0 || y1 <= y0) return gpu::PixelRect{};
  return gpu::PixelRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                        static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

void DamageTracker::drawn(bool ok) {
  previous_valid_ = ok;
  if (!ok) return;
  // On failure the old list stays but is marked invalid, so the next damage call is full.
  std::swap(previous_, current_);
  previous_frame_ = current_frame_;
}

}  // namespace kovra::gui

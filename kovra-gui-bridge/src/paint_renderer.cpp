/*
 * Keeps the GPU textures keyed by texture id and turns copied draw lists into one UI pass per
 * frame. The calls go in a set order: upload() before prepare(), drawn() once the pass has been
 * submitted, and release() after drawing. Any texture set or free marks the damage tracker, so the
 * next pass is drawn in full. prepare() joins all lists into shared vertex and index buffers,
 * rebases each command's offsets into them, turns clip rectangles from points into pixel scissors
 * and finally asks the tracker for the pass's damage.
 */
#include "kovra-gui-bridge/src/paint_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/numeric.hpp"

namespace kovra::gui {

Status PaintRenderer::upload(const TextureChanges& changes) {
  // Triangles that sample changed texels look the same to the damage rule.
  if (!changes.set.empty()) damage_.invalidate();
  std::string errors;
  for (const TextureSet& set : changes.set) {
    auto found = textures_.find(set.id);
    // A full set or an id not seen before gets a new texture, and insert_or_assign replaces any
    // old one. Otherwise the region is written into the existing texture. When creation fails, the
    // map entry stays as it was and that update is skipped.
    if (set.full || found == textures_.end()) {
      auto created = device_->create_texture(set.width, set.height);
      if (!created) {
        // Messages are joined with "; " and the loop goes on, so one bad texture does not hold
        // back the others.
        errors += (errors.empty() ? "" : "; ") + created.error();
        continue;
      }
      found = textures_.insert_or_assign(set.id, std::move(*created)).first;
    }
    auto written =
        device_->update_texture(*found->second, set.x, set.y, set.width, set.height, set.rgba);
    if (!written) errors += (errors.empty() ? "" : "; ") + written.error();
  }
  if (!errors.empty()) return Error{errors};
  return {};
}

void PaintRenderer::release(const TextureChanges& changes) {
  // Freed textures can leave pixels that the triangles alone would not show as changed, so the
  // next pass is drawn in full.
  if (!changes.free.empty()) damage_.invalidate();
  for (TextureId id : changes.free) textures_.erase(id);
}

gpu::UiPass PaintRenderer::prepare(std::span<const PaintList> lists, float pixels_per_point,
                                   std::uint32_t width, std::uint32_t height, const float clear[4],
                                   const float display_pos[2]) {
  vertices_.clear();
  indices_.clear();
  draws_.clear();
  // NaN, infinite, zero or negative scales fall back to 1.
  const float ppp =
      std::isfinite(pixels_per_point) && pixels_per_point > 0 ? pixels_per_point : 1.0f;
  const float ox = display_pos != nullptr ? display_pos[0] : 0.0f;
  const float oy = display_pos != nullptr ? display_pos[1] : 0.0f;
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  for (const PaintList& list : lists) {
    // Each list's indices count from its own first vertex; commands may add their own offset
    // (large meshes), so the draw's vertex offset is the list's base plus the command's.
    const auto vertex_base = vertices_.size();
    const auto index_base = indices_.size();
    vertices_.insert(vertices_.end(), list.vertices.begin(), list.vertices.end());
    indices_.insert(indices_.end(), list.indices.begin(), list.indices.end());
    for (const PaintCommand& cmd : list.commands) {
      if (cmd.index_count == 0) continue;
      // The sum is taken in 64 bits so it cannot wrap: an offset of 0xFFFFFFF0 plus a count of
      // 0x20 would wrap to 0x10 in 32 bits and wrongly pass the check.
      if (std::uint64_t{cmd.index_offset} + cmd.index_count > list.indices.size()) continue;
      if (cmd.vertex_offset >= list.vertices.size()) continue;
      auto texture = textures_.find(cmd.texture);
      if (texture == textures_.end()) continue;
      // Points become target pixels relative to the display origin. For example, a clip x of 10
      // with display_pos 0 and ppp 2 gives 20, which is then clamped to [0, width].
      const float x0 = std::clamp((cmd.clip[0] - ox) * ppp, 0.0f, fw);
      const float y0 = std::clamp((cmd.clip[1] - oy) * ppp, 0.0f, fh);
      const float x1 = std::clamp((cmd.clip[2] - ox) * ppp, 0.0f, fw);
      const float y1 = std::clamp((cmd.clip[3] - oy) * ppp, 0.0f, fh);
      // Written as !(x1 > x0) so that a NaN edge is also skipped.
      if (!(x1 > x0) || !(y1 > y0)) continue;
      gpu::UiDraw draw;
      // The start is truncated and the end rounded up, so partly covered pixels stay inside the
      // scissor. For example, x0 = 10.4 and x1 = 20.2 give x 10 and width 21 - 10 = 11.
      draw.scissor_x = saturate_cast<std::uint32_t>(x0);
      draw.scissor_y = saturate_cast<std::uint32_t>(y0);
      draw.scissor_width = saturate_cast<std::uint32_t>(std::ceil(x1)) - draw.scissor_x;
      draw.scissor_height = saturate_cast<std::uint32_t>(std::ceil(y1)) - draw.scissor_y;
      // x0 was clamped to at most width, so width - scissor_x cannot underflow, and the scissor
      // never passes the target edge.
      draw.scissor_width = std::min(draw.scissor_width, width - draw.scissor_x);
      draw.scissor_height = std::min(draw.scissor_height, height - draw.scissor_y);
      draw.texture = texture->second.get();
      draw.first_index = static_cast<std::uint32_t>(index_base + cmd.index_offset);
      draw.index_count = cmd.index_count;
      draw.vertex_offset = saturate_cast<std::int32_t>(vertex_base + cmd.vertex_offset);
      draws_.push_back(draw);
    }
  }
  gpu::UiPass pass;
  pass.vertices = vertices_;
  pass.indices = indices_;
  pass.draws = draws_;
  // The device maps a vertex as point * ppp - origin * ppp, which puts display_pos at pixel 0.
  pass.scale[0] = pass.scale[1] = ppp;
  pass.translate[0] = -ox * ppp;
  pass.translate[1] = -oy * ppp;
  std::copy(clear, clear + 4, pass.clear);
  // Runs last because the tracker reads the finished pass, including its scissors and transform.
  pass.damage = damage_.damage(pass, width, height);
  return pass;
}

}  // namespace kovra::gui

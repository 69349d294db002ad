// The bridge's ImGui paint renderer: turns plain paint data (copied draw lists, texture changes,
// pixels per point) into one GPU pass on a gpu::Device. It never reads a GUI context.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "kovra-gui-bridge/src/paint_damage.hpp"
#include "kovra-gui-bridge/src/paint_data.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/result.hpp"

namespace kovra::gui {

class PaintRenderer {
 public:
  explicit PaintRenderer(gpu::Device& device) : device_(&device) {}

  // Creates or updates the textures the changes set (errors are returned; the rest still apply).
  Status upload(const TextureChanges& changes);
  // Releases the textures the changes free.
  void release(const TextureChanges& changes);

  // Builds the pass for a target of width x height pixels: vertices scaled from points to pixels,
  // clip rectangles clamped to the target, draws of unknown textures or empty clips skipped.
  // The returned pass points into this renderer's buffers, valid until the next prepare(). Its
  // damage is what can differ from the last pass that drawn() confirmed.
  gpu::UiPass prepare(std::span<const PaintList> lists, float pixels_per_point, std::uint32_t width,
                      std::uint32_t height, const float clear[4],
                      const float display_pos[2] = nullptr);
  // Whether the last prepared pass reached the surface (false: dropped frame or error).
  void drawn(bool ok) { damage_.drawn(ok); }
  // The next pass is drawn in full (a new device or surface).
  void invalidate() { damage_.invalidate(); }

  std::size_t texture_count() const { return textures_.size(); }

 private:
  gpu::Device* device_;
  std::unordered_map<TextureId, std::unique_ptr<gpu::Texture>> textures_;
  std::vector<gpu::UiVertex> vertices_;
  std::vector<std::uint16_t> indices_;
  std::vector<gpu::UiDraw> draws_;
  DamageTracker damage_;
};

}  // namespace kovra::gui

// Which pixels of a window can differ from the image drawn there before, so that a device may
// redraw only those. The GUI is re-tessellated from scratch every frame, so "what changed" is
// found by comparing the triangles themselves: where the same triangles cover a pixel in the same
// order in both frames, the pixel comes out the same.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace kovra::gui {

class DamageTracker {
 public:
  // The part of a width x height target that the pass can change against the previous pass
  // drawn there (an empty rectangle: nothing); none: all of it. The pass is remembered until
  // drawn() says whether it reached the target.
  std::optional<gpu::PixelRect> damage(const gpu::UiPass& pass, std::uint32_t width,
                                       std::uint32_t height);
  // Whether the pass last given to damage() was drawn. A dropped or failed frame leaves the
  // target's content unknown: the next pass is drawn in full.
  void drawn(bool ok);
  // Something the triangles do not show changed (a texture's pixels): the next pass is drawn in
  // full.
  void invalidate() { full_next_ = true; }

 private:
  struct Triangle {
    std::uint64_t hash;
    std::int32_t x0, y0, x1, y1;  // pixel bounds, exclusive end; empty when x1 <= x0 or y1 <= y0
    bool operator==(const Triangle&) const = default;
  };
  struct Frame {
    std::uint32_t width = 0, height = 0;
    float scale[2] = {0, 0};
    float translate[2] = {0, 0};
    float clear[4] = {0, 0, 0, 0};
    bool operator==(const Frame&) const = default;
  };

  // Resolves the pass into current_; false when a draw reads outside the pass's arrays.
  bool resolve(const gpu::UiPass& pass, std::uint32_t width, std::uint32_t height);

  std::vector<Triangle> previous_, current_;
  Frame previous_frame_, current_frame_;
  bool previous_valid_ = false;
  bool full_next_ = true;
};

}  // namespace kovra::gui

// Plain data handed from a GUI pass to the paint renderer: copies of the pass's draw lists and the
// texture changes, so the renderer never reads a GUI context and may run on another thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace kovra::gui {

// Our texture ids: 64-bit, handed out once per process and never reused (0 is "no texture").
using TextureId = std::uint64_t;
TextureId new_texture_id();

// Creates (full = true: the whole texture, width x height at 0, 0) or updates a region.
struct TextureSet {
  TextureId id = 0;
  bool full = false;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom
};

struct TextureChanges {
  std::vector<TextureSet> set;  // applied before the frame is drawn
  std::vector<TextureId> free;  // released after it
  bool empty() const { return set.empty() && free.empty(); }
};

// One draw command of a list: `index_count` indices from `index_offset`, each added to
// `vertex_offset` (lists of more than 65,536 vertices use it), clipped to `clip` in points
// (min x, min y, max x, max y).
struct PaintCommand {
  float clip[4] = {0, 0, 0, 0};
  TextureId texture = 0;
  std::uint32_t index_offset = 0;
  std::uint32_t vertex_offset = 0;
  std::uint32_t index_count = 0;
};

// A copy of one draw list: vertices in points.
struct PaintList {
  std::vector<gpu::UiVertex> vertices;
  std::vector<std::uint16_t> indices;
  std::vector<PaintCommand> commands;
};

// Everything a frame hands to the renderer.
struct PaintFrame {
  TextureChanges textures;
  std::vector<PaintList> lists;
  float pixels_per_point = 1.0f;
  float display_pos[2] = {0, 0};   // top-left of the screen in points
  float display_size[2] = {0, 0};  // in points
  // Seconds after which the pass asked to be drawn again (0: as soon as possible); none: only
  // when something changes.
  std::optional<double> redraw_after;
  // Seconds after which the UI wants to be asked whether anything it drew has changed (it is
  // then drawn only if so); none: not asked.
  std::optional<double> check_after;
  // A text field held the keyboard focus at the end of the pass.
  bool text_input = false;
  // A popup (drop-down list, menu, dialog) was open at the end of the pass.
  bool popup_open = false;
};

}  // namespace kovra::gui

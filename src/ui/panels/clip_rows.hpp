// The two rows at the top of the clip editor: the grid row (where the musical grid comes from,
// the manual tempo and time signature, SNAP) and the metadata row (what the next saved file name
// carries).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"
#include "src/ui/widgets/rulers.hpp"

namespace quorvane {

// The grid the clip editor draws and snaps to this frame; none when it shows time only.
struct ViewGrid {
  bool musical = false;
  GridSpec grid;
};

// The grid that `grid` gives with the host's grid of this frame: the manual grid for Manual, the
// host's for Host while it is valid, none otherwise.
ViewGrid resolve_view_grid(const ClipGrid& grid, const FrameSnapshot& snapshot);

// Draws the grid row in [min, max], applies its clicks and edits to `state.grid` and returns the
// grid the view uses for the rest of the frame.
ViewGrid clip_grid_row(EditorState& state, const FrameSnapshot& snapshot, ImVec2 min, ImVec2 max);

// Draws the metadata row in [min, max]; `view_width` sizes the PROJECT field.
void clip_metadata_row(EditorState& state, ImVec2 min, ImVec2 max, float view_width);

// A 7-point monospace caption in caption grey.
void caption_label(std::string_view text);

// Combo entries: one selectable per value; choosing one stores it. True when one was chosen.
bool denominator_combo_items(std::uint8_t& value);
bool type_combo_items(std::uint8_t& value);
bool form_combo_items(std::uint8_t& value);
bool root_combo_items(std::uint8_t& value);
bool scale_combo_items(std::uint8_t& value);

// The SCALE combo, dimmed and inert unless enabled. True when a scale was chosen.
bool scale_combo(bool enabled, std::uint8_t& scale);

}  // namespace quorvane

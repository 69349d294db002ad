// The clip editor's waveform: the loaded clip fitted to the central panel with its time labels.
// (Selections, zoom and the grid come with the clip editor's interaction.)
#pragma once

#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

void central_panel_contents(EditorState& state, const FrameSnapshot& snapshot);

}  // namespace quorvane

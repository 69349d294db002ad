// The clip editor view in the central panel. With a clip loaded (EDIT) it shows the clip's
// waveform with the EDIT selection, its handles and length, the yellow marker and the audition
// playhead under the grid and metadata rows; without a clip but with a source selection
// (PREVIEW) it shows that range of the live recording; otherwise a hint. The view zooms with the
// wheel around the pointer, pans with Shift+wheel, the middle button and its scrollbar, and
// snaps selection edges to the visible musical grid.
#pragma once

#include "kovra-core/src/host_context.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// Fills the current window's remaining content region.
void clip_editor_view(EditorState& state, const kovra::EditorContext& context,
                      const FrameSnapshot& snapshot);

// The central panel's contents.
void central_panel_contents(EditorState& state, const kovra::EditorContext& context,
                            const FrameSnapshot& snapshot);

}  // namespace quorvane

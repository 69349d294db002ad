// The source overview's input over its waveform: the wheel's zoom and scroll, the middle-button
// pan, and the selection gestures (a double click selects what is visible, drags snapped to
// beats and bars make or resize a range or drag it out as a file, a click elsewhere clears it).
#pragma once

#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"
#include "src/ui/panels/overview_hold.hpp"

namespace quorvane {

// Whether a mouse button is down that was pressed inside `rect`.
bool any_button_pressed_inside(const ImRect& rect);

// The wheel zooms around the pointer (with Shift it scrolls), unless a drag that began in the
// strip is under way outside a plain hold.
void apply_overview_wheel(EditorState& state, const OverviewFrame& frame);

// Senses the waveform (the toolbar keeps its own input) and applies the pan and the selection
// gestures, then shows the resize cursor over a selection edge.
void handle_overview_pointer(EditorState& state, const OverviewFrame& frame,
                             const FrameSnapshot& snapshot);

}  // namespace quorvane

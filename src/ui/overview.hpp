// The source overview: the live recording as a waveform whose right edge follows the write
// position, with elapsed-time guides counting back from it. (Selection, zoom and hold come with
// the overview's interaction.)
#pragma once

#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// Draws into the current window's content region.
void source_overview(EditorState& state, const FrameSnapshot& snapshot);

// The view of the live recording for a waveform rectangle: right edge at the write position.
WaveformView live_overview_view(float left, float top, float right, float bottom,
                                double frames_per_point, std::uint64_t write_position);

}  // namespace quorvane

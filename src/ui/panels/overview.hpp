// The source overview: the live recording as a waveform strip at the top of the editor. It follows
// the whole held recording while the user is elsewhere, holds still while the pointer is over it,
// zooms in to about ten seconds when a selection drag starts and glides back to the live view when
// the pointer leaves. The user selects a range of the recent past (snapped to beats and bars
// unless Ctrl is held), zooms with the wheel, pans with the middle button or the scrollbar, and
// drags a selection out as a WAV file. The action row below copies the selection into the clip
// editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kovra-core/src/host_context.hpp"
#include "src/markers.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"
#include "src/ui/panels/overview_hold.hpp"
#include "src/ui/widgets/pointer_response.hpp"

struct ImDrawList;
struct ImRect;
struct ImVec2;

namespace quorvane {

inline constexpr float kOverviewStripHeight = 114.0f;

// Draws the overview into the current panel and applies this frame's input.
void source_overview(EditorState& state, const FrameSnapshot& snapshot);

// `wanted` clamped to [0.02, max(span / max(width, 1), 0.02)].
double fit_frames_per_point(std::uint64_t span, double wanted, float width);
// `start` clamped to [first, max(first, last - max(width, 1) * frames_per_point)]; a start that is
// not a number goes to `first`.
void clamp_view_start(double& start, std::uint64_t first, std::uint64_t last,
                      double frames_per_point, float width);

// The length badge: "2 BARS · 0:04.0" when bars cover the range (or beats lie in it with a
// valid tempo), else the time alone.
std::string format_selection_length(std::uint64_t start, std::uint64_t end,
                                    std::uint32_t sample_rate, const FrameSnapshot& tempo,
                                    const MarkerList& markers);

// The row under the overview: EDIT SELECTION (or RELOAD SOURCE when the loaded clip is exactly
// the selection).
void source_action_buttons(EditorState& state, const kovra::HostCallbacks* host,
                           const FrameSnapshot& snapshot);
// Renders the source selection into the clip editor; the audition stops.
void action_edit_source_selection(EditorState& state, const kovra::HostCallbacks* host,
                                  const FrameSnapshot& snapshot);

}  // namespace quorvane

// What the effect strip calls of the audition controls and the export actions, which live in
// their own modules (audition_controls.*, export_actions.*). Until those join this tree the
// definitions in effect_strip_seam.cpp stand in for them with the same declarations; when they
// arrive this header and its stand-ins give way to theirs.
#pragma once

#include <string_view>

#include "kovra-core/src/host_context.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// PLAY: publishes the audio and switches "Audition" on.
void action_toggle_audition(EditorState& state, const kovra::HostCallbacks* host,
                            const FrameSnapshot& snapshot);
// STOP: switches "Audition" off; the clip stays published and the voice fades out.
void action_stop_audition(EditorState& state, const kovra::HostCallbacks* host);
// SYNC on: publishes the audio with "Audition" off; the host transport starts and stops it.
void action_toggle_sync(EditorState& state, const kovra::HostCallbacks* host,
                        const FrameSnapshot& snapshot);
// SYNC off: the transport no longer plays the clip.
void action_sync_off(EditorState& state, const kovra::HostCallbacks* host);
// LOOP: flips "Audition Loop".
void action_toggle_loop(const kovra::HostCallbacks& host);

bool sync_enabled(const EditorState& state);
bool loop_enabled(const kovra::HostCallbacks& host);
// The play button reads "■ STOP" while the audio thread reports a position and either SYNC is on
// or "Audition" is on.
bool audition_playing(const EditorState& state, const kovra::HostCallbacks& host,
                      const FrameSnapshot& snapshot);

// The tempo a saved clip's name carries: the host's when the grid follows a valid host tempo,
// else the manual tempo.
double naming_tempo(const EditorState& state, const FrameSnapshot& snapshot);

// The EXPORT section: heading and the DRAG WAV, SAVE and DIR buttons (72 x 20 points each).
void export_section(EditorState& state, const FrameSnapshot& snapshot,
                    std::string_view drag_tooltip, std::string_view save_tooltip);

}  // namespace quorvane

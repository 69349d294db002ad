// The audition controls: hearing the loaded clip (or, without one, the source selection) through
// the plug-in's output, once, looped, or following the host transport (SYNC). The editor only
// publishes a private copy of the audio with a start frame, switches "Audition" and "Audition
// Loop" as host gestures and sets the follow-transport flag; the audio thread plays it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "kovra-core/src/host_context.hpp"
#include "src/clip_buffer.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// The audio to audition and the clip-view frame it begins at (0 for the loaded clip, the
// rendered range's source start for the source selection); none when there is nothing to play.
std::optional<std::pair<ClipBuffer, std::uint64_t>> audition_source_clip(
    const EditorState& state, const FrameSnapshot& snapshot);

// Where playback starts: the yellow marker relative to the base, limited to the last frame.
std::uint64_t audition_start_frame(const std::optional<std::uint64_t>& marker, std::uint64_t base,
                                   std::uint64_t frames);

// SYNC off, "Audition" off through the host, the seek request cancelled and the audition clip
// withdrawn (released here, on the editor's thread); no browser row plays any more. Every edit,
// load and preview stops the audition so. The status line is not changed.
void stop_audition(EditorState& state, const kovra::HostCallbacks* host);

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

// What the AUDITION row shows.
bool sync_enabled(const EditorState& state);
bool loop_enabled(const kovra::HostCallbacks& host);
// The play button reads "■ STOP" while the audio thread reports a position and either SYNC is on
// or "Audition" is on.
bool audition_playing(const EditorState& state, const kovra::HostCallbacks& host,
                      const FrameSnapshot& snapshot);

}  // namespace quorvane

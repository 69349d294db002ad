/*
 * Implements the audition actions over the editor state, the host callbacks and the frame
 * snapshot. audition_source_clip picks the audio, and publish_for_audition hands a copy of it with
 * a start frame to the shared state for the audio thread. The "Audition" and "Audition Loop"
 * switches change only through host gestures, while SYNC is the shared follow_transport flag,
 * which each action sets or clears before or after publishing. Actions that publish report on the
 * status line.
 */
#include "src/ui/actions/audition_controls.hpp"

#include "src/dsp/recorder.hpp"
#include "src/dsp/render.hpp"
#include "src/params.hpp"
#include "src/ui/editor_host.hpp"

namespace quorvane {

namespace {

// Uses the same 0.5 threshold as switch_from_plain, here applied to the host's normalized value.
bool parameter_on(const kovra::HostCallbacks& host, std::uint32_t id) {
  return kovra::host_get_normalized(host, id) > 0.5;
}

// Publishes the audio for the audio thread, which never sees the editor's own clip, and remembers
// where the clip view shows it. The browser's previewed file is no longer what plays.
void publish_for_audition(EditorState& state, std::pair<ClipBuffer, std::uint64_t> source) {
  auto& [clip, base] = source;
  // The start frame is computed from clip.frames before the clip is moved out below.
  const std::uint64_t start = audition_start_frame(state.marker, base, clip.frames);
  // Without shared state nothing is published, but the previewed file and the audition start are
  // still updated.
  if (state.shared) publish_audition_clip(*state.shared, std::move(clip), start);
  state.clip_list.previewed_file.reset();
  state.audition_start = base;
}

}  // namespace

void stop_audition(EditorState& state, const kovra::HostCallbacks* host) {
  if (state.shared) state.shared->follow_transport.store(false, std::memory_order_relaxed);
  if (host != nullptr) host_gesture(*host, kAuditionId, 0.0);
  if (state.shared) {
    state.shared->seek_request.store(-1, std::memory_order_relaxed);
    state.shared->audition.take();
  }
  state.audition_start.reset();
  state.clip_list.previewed_file.reset();
}

std::optional<std::pair<ClipBuffer, std::uint64_t>> audition_source_clip(
    const EditorState& state, const FrameSnapshot& snapshot) {
  // A loaded clip wins over the source selection; an empty loaded clip yields nothing rather than
  // falling back to the selection. `state` is const, so the clip is copied into the pair.
  if (state.clip) {
    if (state.clip->frames == 0) return std::nullopt;
    return std::make_pair(*state.clip, std::uint64_t{0});
  }
  if (state.source_selection && snapshot.ring) {
    ClipBuffer rendered =
        render_ring_range(*snapshot.ring, snapshot.write_position, state.source_selection->start,
                          state.source_selection->end, snapshot.sample_rate);
    if (rendered.frames == 0) return std::nullopt;
    // The base is read before `rendered` is moved into the pair.
    const std::uint64_t base = rendered.source_start;
    return std::make_pair(std::move(rendered), base);
  }
  return std::nullopt;
}

std::uint64_t audition_start_frame(const std::optional<std::uint64_t>& marker, std::uint64_t base,
                                   std::uint64_t frames) {
  // With marker 1500, base 1000 and 400 frames: offset 500, limited to frame 399; a marker before
  // the base starts at 0. The frames == 0 check also keeps frames - 1 from wrapping.
  if (!marker || frames == 0) return 0;
  const std::uint64_t offset = *marker > base ? *marker - base : 0;
  return std::min(frames - 1, offset);
}

void action_toggle_audition(EditorState& state, const kovra::HostCallbacks* host,
                            const FrameSnapshot& snapshot) {
  auto source = audition_source_clip(state, snapshot);
  if (!source) {
    set_status_error(state, "nothing to audition");
    return;
  }
  // SYNC is cleared before publishing, so playback starts from the "Audition" gesture and not from
  // the transport.
  if (state.shared) state.shared->follow_transport.store(false, std::memory_order_relaxed);
  publish_for_audition(state, std::move(*source));
  if (host != nullptr) host_gesture(*host, kAuditionId, 1.0);
  set_status(state, state.marker ? "auditioning from marker" : "auditioning from beginning");
}

void action_stop_audition(EditorState& state, const kovra::HostCallbacks* host) {
  // Only the switch and the previewed row change; the published clip and the SYNC flag stay as
  // they are.
  if (host != nullptr) host_gesture(*host, kAuditionId, 0.0);
  state.clip_list.previewed_file.reset();
}

void action_toggle_sync(EditorState& state, const kovra::HostCallbacks* host,
                        const FrameSnapshot& snapshot) {
  auto source = audition_source_clip(state, snapshot);
  if (!source) {
    set_status_error(state, "nothing to audition");
    return;
  }
  // "Audition" goes off before publishing and follow_transport goes on after it, leaving the
  // transport in charge of playback.
  if (host != nullptr) host_gesture(*host, kAuditionId, 0.0);
  publish_for_audition(state, std::move(*source));
  if (state.shared) state.shared->follow_transport.store(true, std::memory_order_relaxed);
  set_status(state,
             state.marker ? "audition synced from marker" : "audition synced from beginning");
}

void action_sync_off(EditorState& state, const kovra::HostCallbacks* host) {
  if (state.shared) state.shared->follow_transport.store(false, std::memory_order_relaxed);
  if (host != nullptr) host_gesture(*host, kAuditionId, 0.0);
  set_status(state, "audition sync off");
}

void action_toggle_loop(const kovra::HostCallbacks& host) {
  // Flips the switch relative to the host's current value.
  host_gesture(host, kAuditionLoopId, parameter_on(host, kAuditionLoopId) ? 0.0 : 1.0);
}

bool sync_enabled(const EditorState& state) {
  return state.shared != nullptr && state.shared->follow_transport.load(std::memory_order_relaxed);
}

bool loop_enabled(const kovra::HostCallbacks& host) {
  return parameter_on(host, kAuditionLoopId);
}

bool audition_playing(const EditorState& state, const kovra::HostCallbacks& host,
                      const FrameSnapshot& snapshot) {
  // Without a valid audition position from the audio thread this is false whatever SYNC or
  // "Audition" say.
  return snapshot.audition_valid && (sync_enabled(state) || parameter_on(host, kAuditionId));
}

}  // namespace quorvane

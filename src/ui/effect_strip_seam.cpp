/*
 * Implements the effect strip's audition transport actions, the state queries its PLAY, SYNC and
 * LOOP buttons read, the tempo used when naming saved clips, and how the EXPORT section looks.
 * PLAY and SYNC both go through publish_for_audition. It hands either the loaded clip or a freshly
 * rendered source selection to the shared recorder state, together with a start offset. The two
 * actions differ in what then drives playback: the host's "Audition" parameter for PLAY, the
 * shared follow_transport flag for SYNC. PLAY clears follow_transport before it publishes, and
 * SYNC switches "Audition" off before it publishes, so each action leaves only its own mode
 * switched on.
 */
#include "src/ui/effect_strip_seam.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "kovra-gui-bridge/src/font.hpp"
#include "src/dsp/recorder.hpp"
#include "src/dsp/render.hpp"
#include "src/params.hpp"
#include "src/ui/editor_host.hpp"
#include "src/ui/palette.hpp"

namespace quorvane {

namespace {

bool parameter_on(const kovra::HostCallbacks& host, std::uint32_t id) {
  return kovra::host_get_normalized(host, id) > 0.5;
}

// The loaded clip from the marker (base 0), else the source selection rendered from the ring.
bool publish_for_audition(EditorState& state, const FrameSnapshot& snapshot) {
  ClipBuffer clip;
  std::uint64_t base = 0;
  if (state.clip) {
    clip = *state.clip;
  } else if (state.source_selection && snapshot.ring) {
    clip = render_ring_range(*snapshot.ring, snapshot.write_position, state.source_selection->start,
                             state.source_selection->end, snapshot.sample_rate);
    // A rendered selection carries its absolute source start, and that becomes the base the marker
    // is measured from. A loaded clip keeps base 0.
    base = clip.source_start;
  }
  // Zero frames means neither source gave audio: no clip, no selection or no ring, or a range that
  // rendered to nothing. Callers report an error and start nothing.
  if (clip.frames == 0) return false;
  std::uint64_t start = 0;
  // The marker is an absolute frame. Subtracting base makes it clip-relative, and a marker before
  // base starts at 0. Clamping to frames - 1 keeps the start inside the clip; frames is known to
  // be above 0 here. Example: base 1000, marker 1500 and 300 frames gives min(299, 500) = 299.
  if (state.marker)
    start =
        std::min<std::uint64_t>(clip.frames - 1, *state.marker > base ? *state.marker - base : 0);
  // Without shared state nothing is published, but audition_start is still recorded and true is
  // still returned.
  if (state.shared) publish_audition_clip(*state.shared, std::move(clip), start);
  state.audition_start = base;
  return true;
}

}  // namespace

void action_toggle_audition(EditorState& state, const kovra::HostCallbacks* host,
                            const FrameSnapshot& snapshot) {
  // Clears sync before publishing, so the new clip plays under the Audition parameter alone and
  // not under the host transport.
  if (state.shared) state.shared->follow_transport.store(false, std::memory_order_relaxed);
  // If nothing could be published, the status shows an error and the Audition parameter is left as
  // it was.
  if (!publish_for_audition(state, snapshot)) return set_status_error(state, "nothing to audition");
  if (host != nullptr) host_gesture(*host, kAuditionId, 1.0);
  set_status(state, state.marker ? "auditioning from marker" : "auditioning from beginning");
}

void action_stop_audition(EditorState& /*state*/, const kovra::HostCallbacks* host) {
  if (host != nullptr) host_gesture(*host, kAuditionId, 0.0);
}

void action_toggle_sync(EditorState& state, const kovra::HostCallbacks* host,
                        const FrameSnapshot& snapshot) {
  // Audition is switched off before the clip is published, so once follow_transport is set, only
  // the host transport starts and stops playback.
  if (host != nullptr) host_gesture(*host, kAuditionId, 0.0);
  if (!publish_for_audition(state, snapshot)) return set_status_error(state, "nothing to audition");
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
  // Toggles from the host's current value, not from cached state, so it stays in step with changes
  // made on the host side.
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
  return snapshot.audition_valid && (sync_enabled(state) || parameter_on(host, kAuditionId));
}

double naming_tempo(const EditorState& state, const FrameSnapshot& snapshot) {
  // Falls back to the manual BPM when the grid follows the host but the host's tempo or time
  // signature failed musical_grid_valid.
  if (state.grid.tempo_source == TempoSource::Host && snapshot.musical_valid) {
    return snapshot.tempo_bpm;
  }
  return state.grid.manual_bpm;
}

// Only the face of the section: saving and dragging belong to the export actions.
void export_section(EditorState& /*state*/, const FrameSnapshot& /*snapshot*/,
                    std::string_view drag_tooltip, std::string_view save_tooltip) {
  // The group lays out the heading and the three buttons as one item. The heading is drawn
  // straight onto the draw list, one point below the cursor. The Dummy then reserves its 72 x 10
  // point slot, because AddText does not advance the layout.
  ImGui::BeginGroup();
  const ImVec2 heading = ImGui::GetCursorScreenPos();
  ImGui::PushFont(kovra::gui::gui_font(kovra::gui::FontFamily::Proportional, 8.0f));
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                      ImVec2(heading.x, heading.y + 1.0f), im_colour(kCaptionGrey),
                                      "EXPORT");
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(72.0f, 10.0f));
  // Tooltips are indexed in step with the labels. The string_views are copied into strings because
  // SetTooltip needs null-terminated text.
  const std::string tips[] = {std::string(drag_tooltip), std::string(save_tooltip),
                              "Open the managed export directory"};
  const char* labels[] = {"DRAG WAV", "SAVE", "DIR"};
  for (int i = 0; i < 3; ++i) {
    ImGui::Button(labels[i], ImVec2(72.0f, 20.0f));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tips[i].c_str());
  }
  ImGui::EndGroup();
}

}  // namespace quorvane

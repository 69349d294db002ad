/*
 * Makes fresh editor states with generated project names and routes every status line through one
 * setter that also logs changes. It installs clips and resets the per-clip state around them, and
 * copies the session out of the state and back into it. Two per-frame rules keep the state
 * consistent with the recording: clamp_selections keeps positions inside the audio the
 * FrameSnapshot describes, and next_redraw_delay_ms chooses the pace of the next look. The latter
 * keeps the last positions in the state, so its comparison spans consecutive frames.
 */
#include "src/ui/editor_state.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <string>

#include "platform/process/log.hpp"

namespace quorvane {

namespace {

// Sixteen entries each, so the four-bit masks in project_name_for_seed reach every one.
constexpr std::array<std::string_view, 16> kProjectAdjectives = {
    "Amber", "Brisk", "Cosmic", "Deep",  "Electric", "Frost", "Golden", "Hidden",
    "Ivory", "Jade",  "Lunar",  "Muted", "Neon",     "Quiet", "Silver", "Velvet"};
constexpr std::array<std::string_view, 16> kProjectNouns = {
    "Beacon",  "Circuit", "Drift", "Echo",   "Field",  "Harbor", "Kernel", "Lantern",
    "Machine", "Orbit",   "Pulse", "Signal", "Static", "Thread", "Vector", "Wave"};

// Counter across the whole process, so two states made within the same clock reading still get
// different seeds.
std::atomic<std::uint32_t> editor_name_counter{0};

// Stands for "nothing auditions", so that the stop of an audition also counts as movement.
constexpr std::uint64_t kNoAudition = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Seed 0x0305: the low four bits, 5, pick "Frost"; bits 8 to 11, 3, pick "Echo"; the name is
// "Frost-Echo".
std::string project_name_for_seed(std::uint32_t seed) {
  std::string name(kProjectAdjectives[seed & 15U]);
  name += '-';
  name += kProjectNouns[(seed >> 8) & 15U];
  return name;
}

std::uint32_t next_project_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock before the epoch gives 0; otherwise the cast keeps the low 32 bits of the nanosecond
  // count.
  const std::uint32_t clock = nanos < 0 ? 0 : static_cast<std::uint32_t>(nanos);
  const std::uint32_t made = editor_name_counter.fetch_add(1, std::memory_order_relaxed);
  // Multiplying by an odd constant is one-to-one modulo 2^32, so different counts never collide
  // before the XOR.
  return clock ^ (made * 2135587861U);
}

EditorState editor_state_new() {
  EditorState state;
  state.metadata.project = project_name_for_seed(next_project_seed());
  state.metadata.take = 0;
  state.metadata.form = 0;
  // The same metadata defaults that install_clip restores for each new clip.
  state.metadata.key_root = 12;
  state.metadata.clip_type = 0;
  state.metadata.scale = 0;
  return state;
}

namespace {

// With KOVRA_LOG=info every new status line is also written to standard error, where a run
// without a visible editor (a test, a remote session) can follow what the editor reports.
void show_status(EditorState& state, std::string_view text, bool error) {
  // Only a changed text or error flag is logged, so a status repeated every frame is written once.
  if (state.status != text || state.status_is_error != error) {
    kovra::log_info("quorvane::editor",
                    std::string(error ? "error status: " : "status: ") + std::string(text));
  }
  state.status = text;
  state.status_is_error = error;
  // Every new status voids the ring-capacity remark, as the field's rule requires.
  state.status_ring_capacity.reset();
}

}  // namespace

void set_status(EditorState& state, std::string_view text) {
  show_status(state, text, false);
}

void set_status_error(EditorState& state, std::string_view text) {
  show_status(state, text, true);
}

void cancel_clip_editor_drag(EditorState& state) {
  switch (state.selection_drag.kind) {
    // Only the clip editor's four drag kinds are reset; Idle and the overview's drags fall through
    // unchanged.
    case SelectionDragKind::EditNewRange:
    case SelectionDragKind::EditStartEdge:
    case SelectionDragKind::EditEndEdge:
    case SelectionDragKind::EditDragOutCandidate:
      state.selection_drag = SelectionDrag{};
      break;
    default:
      break;
  }
}

std::string error_to_string(std::string_view message) {
  // A message "file not found" reads "wav: file not found".
  return "wav: " + std::string(message);
}

void install_clip(EditorState& state, ClipBuffer clip) {
  WaveformCache tables;
  // The tables are built here on the calling thread; callers that built them elsewhere use the
  // other overload.
  rebuild_clip_lod_cache(tables, clip);
  install_clip(state, std::move(clip), std::move(tables));
}

void install_clip(EditorState& state, ClipBuffer clip, WaveformCache tables) {
  // Moving the clip keeps its samples where they are, where the tables say they were built from.
  state.clip = std::make_shared<ClipBuffer>(std::move(clip));
  ++state.clip_serial;
  state.clip_waveform = std::move(tables);
  clear_history(state.history);
  // The take number stops at its maximum instead of wrapping to 0.
  if (state.metadata.take < std::numeric_limits<std::uint32_t>::max()) ++state.metadata.take;
  state.metadata.form = 0;
  state.metadata.key_root = 12;
  state.metadata.clip_type = 0;
  state.metadata.scale = 0;
  // The new clip has no library or imported file of its own, and the overwrite dialog concerned
  // the previous clip.
  state.library_path.reset();
  state.imported_path.reset();
  state.overwrite_dialog_open = false;
  state.fit_clip_view = true;
  state.edit_selection.reset();
  state.marker.reset();
  state.preview_range.reset();
  state.audition_start.reset();
  state.grid = ClipGrid{};
}

void make_clip_unique(EditorState& state) {
  // A sole holder edits in place; any other holder gets its own copy, which leaves the shared
  // audio untouched.
  if (state.clip && state.clip.use_count() > 1) {
    state.clip = std::make_shared<ClipBuffer>(*state.clip);
  }
}

EditorSession session_from_state(const EditorState& state) {
  EditorSession session;
  session.source_selection = state.source_selection;
  session.edit_selection = state.edit_selection;
  session.marker = state.marker;
  session.audition_start = state.audition_start;
  session.metadata = state.metadata;
  session.library_path = state.library_path;
  session.imported_path = state.imported_path;
  session.grid = state.grid;
  // The session shares the clip's buffer, so keeping it costs no copy of the audio.
  session.clip = state.clip;
  session.clipboard_audio = state.clipboard_audio;
  return session;
}

void restore_session(EditorState& state, const EditorSession& session) {
  state.source_selection = session.source_selection;
  state.edit_selection = session.edit_selection;
  state.marker = session.marker;
  state.audition_start = session.audition_start;
  state.metadata = session.metadata;
  state.library_path = session.library_path;
  state.imported_path = session.imported_path;
  state.grid = session.grid;
  state.clip = session.clip;
  state.clipboard_audio = session.clipboard_audio;
  if (state.clip) {
    // The session carries no block tables, so they are rebuilt for the restored clip.
    rebuild_clip_lod_cache(state.clip_waveform, *state.clip);
    // Set directly rather than through show_status: nothing is logged and status_ring_capacity
    // keeps its value.
    state.status = "editor clip restored";
  } else {
    state.status = "editor session restored";
  }
  state.fit_clip_view = true;
  state.status_is_error = false;
}

void clamp_selections(EditorState& state, const FrameSnapshot& snapshot) {
  if (auto& source = state.source_selection) {
    // Selection [100, 900), held_start 300 and write_position 800 give [300, 800); a range left
    // empty or inverted is dropped.
    source->start = std::max(source->start, snapshot.held_start);
    source->end = std::min(source->end, snapshot.write_position);
    if (source->end <= source->start) source.reset();
  }
  if (state.clip) {
    const std::size_t frames = state.clip->frames;
    if (auto& edit = state.edit_selection) {
      // Only the end is clamped. With a 500-frame clip, [600, 900) becomes [600, 500) and is
      // dropped.
      edit->end = std::min(edit->end, frames);
      if (edit->end <= edit->start) edit.reset();
    }
    // The marker may equal frames, the position just after the clip's last frame.
    if (state.marker) state.marker = std::min<std::uint64_t>(*state.marker, frames);
  } else if (state.marker) {
    if (state.source_selection) {
      state.marker =
          std::clamp(*state.marker, state.source_selection->start, state.source_selection->end);
    } else {
      state.marker.reset();
    }
  }
}

int next_redraw_delay_ms(EditorState& state, const FrameSnapshot& snapshot, bool spectral_wanted) {
  const std::uint64_t audition = snapshot.audition_valid ? snapshot.audition_position : kNoAudition;
  // On the first frame the remembered positions are empty and differ from any value, so the first
  // delay is 33.
  const bool moving = state.last_write_position != snapshot.write_position ||
                      state.last_audition_position != audition || spectral_wanted;
  state.last_write_position = snapshot.write_position;
  state.last_audition_position = audition;
  // 33 ms is about 30 looks a second while something moves; 250 ms while everything is still.
  return moving ? 33 : 250;
}

bool browser_runs_full_height(float available_width) {
  // Below 1010 points the browser ends above a strip that spans the full width.
  return available_width >= 1010.0f;
}

}  // namespace quorvane

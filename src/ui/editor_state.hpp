// Everything the recorder's editor remembers between frames, the part of it that survives
// closing and reopening the editor (the session), and the frame-level rules that keep it
// consistent with the recording: selections clamped to audio that still exists, the panel
// layout choice and the redraw schedule.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-core/src/buffer.hpp"
#include "src/clip_buffer.hpp"
#include "src/clip_list.hpp"
#include "src/clip_naming.hpp"
#include "src/dsp/clipboard.hpp"
#include "src/dsp/fades.hpp"
#include "src/dsp/ring_columns.hpp"
#include "src/dsp/waveform_cache.hpp"
#include "src/history.hpp"
#include "src/ui/frame_snapshot.hpp"
#include "src/ui/overview_state.hpp"
#include "src/ui/recording_watch.hpp"
#include "src/ui/redraw_schedule.hpp"

namespace quorvane {

struct RecorderShared;
class RecorderParams;
class EditorJob;

// Absolute recording frames [start, end).
struct SourceRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const SourceRange&) const = default;
};

// Where the clip editor's grid takes its tempo from.
enum class TempoSource : std::uint8_t { Time = 0, Host = 1, Manual = 2 };

// The pointer drag in progress on a waveform. The source overview uses values 1 to 4, the clip
// editor 5 to 8.
enum class SelectionDragKind : std::uint32_t {
  Idle = 0,
  NewRange = 1,
  StartEdge = 2,
  EndEdge = 3,
  DragOutCandidate = 4,
  EditNewRange = 5,
  EditStartEdge = 6,
  EditEndEdge = 7,
  EditDragOutCandidate = 8,
};

struct SelectionDrag {
  SelectionDragKind kind = SelectionDragKind::Idle;
  std::uint64_t anchor_frame = 0;  // NewRange, EditNewRange
  float press_x = 0.0f;            // DragOutCandidate, EditDragOutCandidate (points)
  float press_y = 0.0f;
};

struct ClipGrid {
  double manual_bpm = 120.0;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  TempoSource tempo_source = TempoSource::Host;
  bool snap_to_grid = true;
  bool operator==(const ClipGrid&) const = default;
};

// The user's work kept in the recorder while no editor is open. The audio is shared, not copied.
struct EditorSession {
  std::optional<SourceRange> source_selection;
  std::optional<FrameRange> edit_selection;
  std::optional<std::uint64_t> marker;
  std::optional<std::uint64_t> audition_start;
  ClipMetadata metadata;
  std::optional<std::filesystem::path> library_path;
  std::optional<std::filesystem::path> imported_path;
  ClipGrid grid;
  std::shared_ptr<ClipBuffer> clip;
  std::optional<ClipboardAudio> clipboard_audio;
};

struct EditorState {
  std::optional<SourceRange> source_selection;
  std::optional<FrameRange> edit_selection;
  std::optional<std::uint64_t> marker;
  std::optional<SourceRange> preview_range;
  std::optional<std::uint64_t> audition_start;
  std::shared_ptr<ClipBuffer> clip;
  // Counts the clips that came into the editor (and CLEAR), so that a job's result about one
  // clip is not applied to the next.
  std::uint64_t clip_serial = 0;
  std::optional<ClipboardAudio> clipboard_audio;
  EditHistory history;
  ClipMetadata metadata;
  // The one-line status; every action reports through it and the header shows it.
  std::string status;
  bool status_is_error = false;
  // Set while the status speaks of the ring of this capacity ("still recording into the 2 min
  // one"): it no longer holds once the ring has another size. Every new status clears it.
  std::optional<std::uint64_t> status_ring_capacity;
  // Whether the recording goes on; while it does not, the header says so in place of the status.
  RecordingWatch recording_watch;
  RecordingNotice recording_notice;
  std::optional<std::filesystem::path> library_path;
  std::optional<std::filesystem::path> imported_path;
  bool overwrite_dialog_open = false;
  ClipGrid grid;
  double clip_view_start = 0.0;
  double clip_frames_per_point = 1.0;
  bool fit_clip_view = true;
  SelectionDrag selection_drag;
  double overview_start = 0.0;
  double overview_frames_per_point = 512.0;
  bool overview_view_ready = false;
  bool overview_follow_live = true;
  bool color_by_energy = false;
  OverviewHold overview_hold;
  MarkerList markers;  // the recording's markers, refreshed by the overview each frame
  WaveformCache clip_waveform;
  RingWaveformCache overview_waveform;
  RingWaveformCache preview_waveform;
  // The view the overview last painted its waveform in (none: it painted none), and what a
  // look between frames works out a growing overview would show now.
  std::optional<WaveformView> overview_painted;
  RingWaveformCache overview_look;
  OverviewPicture overview_look_picture;
  float peak_target_db = -0.3f;
  float lufs_target = -14.0f;
  float gain_db = 0.0f;
  bool hard_clip = false;
  FadeCurve fade_in_curve = FadeCurve::Lin;
  FadeCurve fade_out_curve = FadeCurve::Lin;
  std::optional<std::uint64_t> last_write_position;
  std::optional<std::uint64_t> last_audition_position;  // UINT64_MAX while none plays
  // Scan the export folder on the browser's next frame (the editor wrote a file, or the window
  // opened).
  bool clip_list_rescan_requested = true;
  ClipListModel clip_list;
  // The delay this frame asked for before the next look at the recorder.
  int redraw_after_ms = 33;
  // What the last frame drew of what changes without input, and the GUI time at which the
  // looks between frames next compare the export folder with the list.
  DrawnFrame drawn;
  double folder_look_at = 0.0;
  // The long work running beside the editor (editor_jobs.hpp), at most one, and the host's task
  // channels it is posted to, as this frame's context gives them.
  std::shared_ptr<EditorJob> job;
  std::shared_ptr<const kovra::TaskChannelList> task_channels;
  std::shared_ptr<RecorderShared> shared;
  std::shared_ptr<RecorderParams> params;
};

// A fresh state with a generated project name ("Amber-Beacon" style).
EditorState editor_state_new();

// Adjective and noun chosen by a seed: entry (seed & 15) and ((seed >> 8) & 15).
std::string project_name_for_seed(std::uint32_t seed);
// The seed of the next generated name: the wall clock in nanoseconds (32 bits) XOR the number of
// states made before, times 2135587861.
std::uint32_t next_project_seed();

void set_status(EditorState& state, std::string_view text);
void set_status_error(EditorState& state, std::string_view text);
// Ends a drag gesture of the clip editor (its selection edges, new range or drag-out) that is in
// progress; a drag over the source overview goes on.
void cancel_clip_editor_drag(EditorState& state);
// A failed WAV file operation as the status line reads it: "wav: " and the error's text.
std::string error_to_string(std::string_view message);

// Makes a freshly read or rendered clip the loaded clip: new block tables, empty history, the next
// take, metadata and grid back to their defaults, selections cleared. Status and audition are
// left to the caller.
void install_clip(EditorState& state, ClipBuffer clip);
// The same with the clip's block tables already built (rebuild_clip_lod_cache of `clip`, made
// where the clip was read, so the editor's thread does not scan it again).
void install_clip(EditorState& state, ClipBuffer clip, WaveformCache tables);

// Gives the state its own copy of the loaded clip when anyone else holds it, so an edit never
// changes audio another holder (the session, a clipboard) sees.
void make_clip_unique(EditorState& state);

EditorSession session_from_state(const EditorState& state);
// The session's values replace the state's; the status says what came back.
void restore_session(EditorState& state, const EditorSession& session);

// Keeps the selections and the marker inside audio that exists this frame: the source selection
// within the held range, the EDIT selection and marker within the clip (or, without a clip, the
// marker within the source selection).
void clamp_selections(EditorState& state, const FrameSnapshot& snapshot);

// Milliseconds until the next look at the recorder: 33 while the recording, the audition or the
// spectral analysis moves, else 250. Remembers the positions for the next frame's comparison.
int next_redraw_delay_ms(EditorState& state, const FrameSnapshot& snapshot, bool spectral_wanted);

// Whether the clip browser takes the full height beside the effect strip (width after the header
// at least 1010 points) or ends above a full-width strip.
bool browser_runs_full_height(float available_width);

}  // namespace quorvane

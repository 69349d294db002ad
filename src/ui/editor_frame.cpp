/*
 * Runs one editor frame and the cheap checks between frames. editor_update polls the running job,
 * handles the undo and redo shortcuts, takes a snapshot of the shared recorder state, reports ring
 * resize failures, recording notices and losses, asks for spectral analysis, draws the six panels,
 * and records in state.drawn what the frame showed. editor_recheck builds what the editor would
 * show now and compares it with state.drawn, so a frame is only requested when something changed.
 * editor_on_close leaves the session in the shared state, and open_editor_state restores it into
 * the next state.
 */
#include "src/ui/editor_frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "kovra-core/src/task_channel.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "platform/numeric.hpp"
#include "src/dsp/recorder.hpp"
#include "src/export/folder.hpp"
#include "src/export/staged_file.hpp"
#include "src/meters.hpp"
#include "src/params.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/actions/undo_redo.hpp"
#include "src/ui/editor_host.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/panels/clip_browser.hpp"
#include "src/ui/panels/clip_view.hpp"
#include "src/ui/panels/effect_strip.hpp"
#include "src/ui/panels/header.hpp"
#include "src/ui/panels/header_rules.hpp"
#include "src/ui/panels/overview.hpp"
#include "src/ui/panels/overview_hold.hpp"
#include "src/ui/panels/panel_layout.hpp"
#include "src/ui/widgets/palette.hpp"

namespace quorvane {

namespace {

// The side of a panel that gets a one-point outline line.
enum class Edge { None, Top, Bottom, Left };

// Panels neither scroll nor paint a window background; panel fills its rect itself.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse |
                                         ImGuiWindowFlags_NoBackground;

// Fills the rect, draws the chosen separator, then opens a child window over the rect shrunk by
// its margins and runs contents inside it. A rect with no width or height draws nothing; an inner
// rect with none keeps the fill and separator but runs no contents. EndChild runs whether or not
// BeginChild returned true, as ImGui requires.
template <typename Contents>
void panel(const char* id, const PanelRect& rect, const PanelMargins& margins, Rgb fill,
           Edge separator, Contents&& contents) {
  if (rect.width() <= 0.0f || rect.height() <= 0.0f) return;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 min(rect.left, rect.top);
  const ImVec2 max(rect.right, rect.bottom);
  painter.AddRectFilled(min, max, im_colour(fill));
  const ImU32 line = im_colour(kOutline);
  switch (separator) {
    case Edge::None:
      break;
    case Edge::Top:
      painter.AddLine(min, ImVec2(max.x, min.y), line, 1.0f);
      break;
    case Edge::Bottom:
      painter.AddLine(ImVec2(min.x, max.y - 1.0f), ImVec2(max.x, max.y - 1.0f), line, 1.0f);
      break;
    case Edge::Left:
      painter.AddLine(min, ImVec2(min.x, max.y), line, 1.0f);
      break;
  }
  const PanelRect inner = inner_rect(rect, margins);
  if (inner.width() <= 0.0f || inner.height() <= 0.0f) return;
  ImGui::SetCursorScreenPos(ImVec2(inner.left, inner.top));
  // The panel's margins are its padding: the child's content region is exactly the inner rect.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const bool open =
      ImGui::BeginChild(id, ImVec2(inner.width(), inner.height()), false, kPanelFlags);
  // The zero padding only has to be in force while BeginChild sets up the child window, so it is
  // popped before contents runs.
  ImGui::PopStyleVar();
  if (open) contents();
  ImGui::EndChild();
}

// Ctrl+Y or Ctrl+Shift+Z redo while the redo stack holds an edit; otherwise Ctrl+Z undoes. Nothing
// happens while a text field has focus or without a clip. IsKeyPressed with repeat off fires once
// per press. The early return after the redo branch keeps a redo refused while the editor is busy
// from falling through to undo.
void handle_shortcuts(EditorState& state, const kovra::HostCallbacks* host) {
  if (text_field_has_focus() || !state.clip) return;
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl) return;
  const bool z = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Z), false);
  const bool y = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Y), false);
  if (!state.history.redo.empty() && ((io.KeyShift && z) || y)) {
    if (!refuse_clip_edit_while_busy(state)) redo_action(state, host);
    return;
  }
  // Ctrl+Shift+Z also matches Ctrl+Z when there was nothing to redo.
  if (!state.history.undo.empty() && z && !refuse_clip_edit_while_busy(state)) {
    undo_action(state, host);
  }
}

// Returns whether the overview wants spectral colouring, and posts a SpectralRequest carrying a
// job token when it does. The answer is no unless colouring by energy is on, there is a ring and a
// sample rate, and the held audio spans at least kSpectralFftSize frames. Without shared state or
// a task channel the answer stands but nothing is posted.
bool request_spectral_analysis(EditorState& state, const kovra::EditorContext& context,
                               const FrameSnapshot& snap) {
  if (!state.color_by_energy || snap.sample_rate == 0 || !snap.ring ||
      snap.write_position - snap.held_start < kSpectralFftSize) {
    return false;
  }
  const bool wanted = spectral_analysis_wanted(snap.spectral.get(), *snap.ring, snap.write_position,
                                               snap.sample_rate);
  if (!wanted || !state.shared) return wanted;
  auto* channel = kovra::find_task_channel<SpectralRequest>(context.extra.get());
  if (channel == nullptr) return wanted;
  // A closed scope refuses the token: the instance is going away and posts nothing more.
  if (auto token = kovra::job_token_take(state.shared->job_scope)) {
    channel->post(SpectralRequest{std::move(*token)});
  }
  return wanted;
}

// The editor's own part of the recording watch: a larger "Buffer Length" whose ring could not be
// allocated. The recording goes on in the ring it has, so the choice goes back to that ring's
// length, and the status says why.
void report_resize_failures(EditorState& state, const kovra::HostCallbacks* host,
                            const FrameSnapshot& snap) {
  if (!state.shared) return;
  RecordingWatch& watch = state.recording_watch;
  const std::uint64_t failures = state.shared->resize_failures.load(std::memory_order_acquire);
  // Only a changed failure count is reported, so one failure gives one status however many frames
  // follow.
  if (failures == watch.resize_failures_seen) return;
  watch.resize_failures_seen = failures;
  const std::uint64_t failed = state.shared->failed_capacity.load(std::memory_order_relaxed);
  const std::uint64_t kept_capacity = snap.ring ? snap.ring->capacity() : 0;
  // The Buffer Length choice goes back to the host as the kept ring's choice index, normalized
  // over the choice count. A capacity that matches no choice sends nothing, but the status is
  // still set.
  const auto kept = buffer_length_index_of(kept_capacity, snap.sample_rate);
  if (kept && host != nullptr) {
    host_gesture(*host, kBufferLengthId,
                 choice_normalized(*kept, static_cast<std::uint32_t>(kBufferLengthTexts.size())));
  }
  set_status_error(state, ring_resize_failure_text(failed, kept_capacity, snap.sample_rate));
  // Remembering the kept capacity lets clear_outdated_status drop this message once the ring has
  // another size.
  if (snap.ring) state.status_ring_capacity = kept_capacity;
}

// A status that no longer holds is not shown: one about the ring, once the ring has another size;
// any status from before the recording stopped, once a notice of that has covered it (what it
// said is no longer the latest news when recording resumes).
void clear_outdated_status(EditorState& state, const FrameSnapshot& snap,
                           const RecordingNotice& notice) {
  // state.recording_notice still holds the previous frame's notice here, so covered is true only
  // in the frame where a notice first appears.
  const bool ring_changed = state.status_ring_capacity && snap.ring &&
                            snap.ring->capacity() != *state.status_ring_capacity;
  const bool covered = !notice.text.empty() && state.recording_notice.text.empty();
  if (ring_changed || covered) set_status(state, "");
}

// Per channel, the extremes of the overview column the write position is drawn in; none when
// it is off screen.
std::vector<ColumnPair> edge_column(const EditorState& state, std::uint64_t last) {
  // The column is floor((last - 1 - base) / fpp), with base the whole frame at or below the view
  // start: start 100.7, fpp 4 and last 120 give base 100 and column floor(19 / 4) = 4. Columns are
  // stored channel after channel, column_count each, hence c * column_count + i.
  const RingWaveformCache& cache = state.overview_waveform;
  const double fpp = state.overview_frames_per_point;
  const double base = std::floor(std::max(state.overview_start, 0.0));
  // An empty cache, an fpp that is not positive (or is NaN), or a write position at or before the
  // view start gives no edge.
  if (cache.column_count == 0 || !(fpp > 0.0) || static_cast<double>(last) <= base) return {};
  const double column = std::floor((static_cast<double>(last) - 1.0 - base) / fpp);
  if (!(column >= 0.0) || column >= static_cast<double>(cache.column_count)) return {};
  const auto i = static_cast<std::size_t>(column);
  std::vector<ColumnPair> edge;
  for (std::size_t c = 0; c < cache.channels; ++c) {
    edge.push_back(cache.columns[c * cache.column_count + i]);
  }
  return edge;
}

std::string level_text_now(const EditorState& state, const kovra::EditorContext& context,
                           const RecordingNotice& notice) {
  // While a stalled notice is shown, the level text reads from 0 rather than from the meter.
  if (!context.callbacks || !state.params) return {};
  const bool live = notice.text.empty() || !notice.stalled;
  return input_level_text(live ? kovra::host_meter_value(*context.callbacks, kInputPeakMeter)
                               : 0.0f);
}

std::uint64_t resize_failures_now(const EditorState& state) {
  return state.shared ? state.shared->resize_failures.load(std::memory_order_acquire) : 0;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> selection_of(const EditorState& state) {
  if (!state.source_selection) return std::nullopt;
  return std::pair{state.source_selection->start, state.source_selection->end};
}

// Whether the overview just drew the whole recording of a ring that still fills, plainly (a
// coloured one changes with each analysis result anyway).
bool overview_grows(const EditorState& state, const FrameSnapshot& snap, const DrawnFrame& drawn) {
  // held_start 0 with the write position below capacity means the whole recording is still held
  // and the ring is still filling.
  return state.overview_painted && state.overview_hold.tag == OverviewHold::Tag::Live &&
         state.overview_follow_live && snap.ring && snap.held_start == 0 &&
         snap.write_position < snap.ring->capacity() && drawn.face.spectral == nullptr;
}

// Records what this frame showed, for editor_recheck to compare against, and at which write
// position the overview is next due. A growing overview keeps its view and a picture of it, and is
// due at the next ruler step capped at the ring's capacity. A scrolling overview gets its own due
// position and its edge column. With no held audio, the first new frame is due.
void note_drawn_frame(EditorState& state, const FrameSnapshot& snap, std::string level_text,
                      float pixels_per_point) {
  DrawnFrame& drawn = state.drawn;
  drawn.valid = true;
  drawn.face = face_of(snap, state.color_by_energy, std::move(level_text),
                       notice_tooltip(state.recording_notice), resize_failures_now(state));
  drawn.write_position = snap.write_position;
  // kNeverDue marks the absence of a source selection.
  drawn.selection_start = state.source_selection ? state.source_selection->start : kNeverDue;
  drawn.growing.reset();
  if (snap.held_start < snap.write_position && overview_grows(state, snap, drawn)) {
    GrowingOverview& growing = drawn.growing.emplace();
    growing.view = *state.overview_painted;
    growing.pixels_per_point = pixels_per_point;
    growing.capacity = snap.ring->capacity();
    // moved_due is the write position plus kGrowingMoveSeconds of frames, rounded up and
    // saturated. Were that 0.5 s at 48000 Hz, 24000 frames would be added.
    growing.moved_due =
        snap.write_position +
        kovra::saturate_cast<std::uint64_t>(std::ceil(kGrowingMoveSeconds * snap.sample_rate));
    overview_picture(growing.picture, state.overview_waveform, growing.view, pixels_per_point,
                     snap.sample_rate, selection_of(state), snap.write_position);
    drawn.overview_due = std::min(
        ruler_due_position(snap.write_position, growing.view.frames_per_point, snap.sample_rate),
        growing.capacity);
    drawn.edge.clear();
  } else if (snap.held_start < snap.write_position) {
    drawn.overview_due = overview_due_position(snap.write_position, state.overview_frames_per_point,
                                               pixels_per_point, snap.sample_rate);
    drawn.edge = edge_column(state, snap.write_position);
  } else {
    drawn.overview_due = snap.write_position + 1;  // the first audio replaces "recording…"
    drawn.edge.clear();
  }
}

// The picture of a growing overview fitted to the audio held now, in the drawn frame's place.
const OverviewPicture& growing_look(EditorState& state, const FrameSnapshot& snap) {
  // Needs state.drawn.growing and snap.ring; callers check both. The drawn view is refitted to
  // held_start..write_position, so the picture compresses as the recording grows. It is drawn into
  // overview_look and overview_look_picture, leaving the frame's own cache alone.
  const GrowingOverview& growing = *state.drawn.growing;
  WaveformView view = growing.view;
  view.start_frame = static_cast<double>(snap.held_start);
  view.frames_per_point = live_frames_per_point(snap.write_position - snap.held_start,
                                                static_cast<double>(view.width()));
  update_ring_column_cache(state.overview_look, view, *snap.ring, nullptr, snap.held_start,
                           snap.write_position);
  overview_picture(state.overview_look_picture, state.overview_look, view, growing.pixels_per_point,
                   snap.sample_rate, selection_of(state), state.drawn.write_position);
  return state.overview_look_picture;
}

// Seconds until the next look at the recorder after the frame `drawn`.
double next_look_seconds(const EditorState& state, bool moving) {
  const DrawnFrame& drawn = state.drawn;
  return seconds_until_due(drawn.write_position, drawn.overview_due, drawn.face.sample_rate,
                           moving ? kMovingCheckSeconds : kStillCheckSeconds);
}

// Draws one undecorated window over the main viewport and places the panels from panel_layout.
// panel_layout works relative to the viewport, so offset shifts each rect by the viewport
// position. Returns the header's level text, which stays empty without host callbacks or params,
// or when the window is hidden.
std::string editor_panels(EditorState& state, const kovra::EditorContext& context,
                          const FrameSnapshot& snap) {
  std::string level_text;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  constexpr ImGuiWindowFlags kRootFlags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
  const bool visible = ImGui::Begin("##quorvane_editor", nullptr, kRootFlags);
  ImGui::PopStyleVar();
  if (visible) {
    const PanelLayout layout = panel_layout(viewport->Size.x, viewport->Size.y);
    const auto offset = [&](PanelRect r) {
      return PanelRect{r.left + viewport->Pos.x, r.top + viewport->Pos.y, r.right + viewport->Pos.x,
                       r.bottom + viewport->Pos.y};
    };
    panel("##header", offset(layout.header), kHeaderMargins, kHeaderFill, Edge::Bottom, [&] {
      if (context.callbacks && state.params) {
        const RecordingNotice& notice = state.recording_notice;
        if (notice.text.empty()) {
          level_text = editor_header(*context.callbacks, *state.params, snap, state.status,
                                     state.status_is_error);
        } else {
          // A recording notice takes the status line's place in the header, passed as an error,
          // together with its detail.
          level_text = editor_header(*context.callbacks, *state.params, snap, notice.text, true,
                                     !notice.stalled, notice.detail);
        }
      }
    });
    panel("##clip_browser", offset(layout.browser), kBrowserMargins, kPanelFill, Edge::Left,
          [&] { clip_browser_panel(state, context.callbacks.get(), snap); });
    panel("##effect_strip", offset(layout.strip), kStripMargins, kPanelFill, Edge::Top,
          [&] { effect_strip_panel_contents(state, context, snap); });
    panel("##source_overview", offset(layout.overview), kOverviewMargins, kPanelFill, Edge::Bottom,
          [&] { source_overview(state, snap); });
    panel("##source_actions", offset(layout.actions), kActionMargins, kPanelFill, Edge::Bottom,
          [&] { source_action_buttons(state, context.callbacks.get(), snap); });
    panel("##clip_editor", offset(layout.central), kCentralMargins, kPanelFill, Edge::None,
          [&] { central_panel_contents(state, context, snap); });
  }
  // End is called even when Begin returned false, as ImGui requires.
  ImGui::End();
  return level_text;
}

}  // namespace

bool text_field_has_focus() {
  return GImGui != nullptr && kovra::gui::text_field_focused(*GImGui);
}

// The job poll and the shortcuts run before the snapshot and the drawing, so a finished job or an
// undo shows in this frame. Selections are clamped to the snapshot before anything draws them.
// clear_outdated_status compares the new notice with the previous one before the new one is
// stored.
void editor_update(EditorState& state, const kovra::EditorContext& context) {
  state.task_channels = context.extra;
  poll_editor_job(state, context.callbacks.get());
  handle_shortcuts(state, context.callbacks.get());
  // Without shared recorder state the frame draws from an empty snapshot.
  const FrameSnapshot snap = state.shared ? take_frame_snapshot(*state.shared) : FrameSnapshot{};
  clamp_selections(state, snap);
  report_resize_failures(state, context.callbacks.get(), snap);
  RecordingNotice notice = watch_recording(state.recording_watch, snap.write_position, snap.paused,
                                           ImGui::GetTime(), context.callbacks.get());
  clear_outdated_status(state, snap, notice);
  state.recording_notice = std::move(notice);
  if (std::optional<std::string> loss = take_new_loss(state.recording_watch)) {
    set_status_error(state, *loss);
  }
  const bool spectral_wanted = request_spectral_analysis(state, context, snap);
  std::string level_text = editor_panels(state, context, snap);
  state.redraw_after_ms = next_redraw_delay_ms(state, snap, spectral_wanted);
  // DisplayFramebufferScale.x gives the pixels per point the growing overview's picture is made
  // at.
  note_drawn_frame(state, snap, std::move(level_text), ImGui::GetIO().DisplayFramebufferScale.x);
  if (auto* gui = kovra::gui::GuiContext::current()) {
    if (spectral_wanted) {
      // New analysis results arrive as they are computed: frames come as often as before.
      gui->request_redraw_after(static_cast<double>(state.redraw_after_ms) / 1000.0);
    } else {
      // A running job is looked at as often as a moving recording: its progress and its end.
      const bool job = state.job != nullptr;
      // A recording that wants a redraw within 250 ms also counts as moving and is looked at more
      // often.
      gui->request_check_after(next_look_seconds(state, job || state.redraw_after_ms < 250));
    }
  }
}

// Decides between frames, without drawing, whether a frame is due. It builds the look the editor
// would show now and returns nullopt when a frame is needed: the look differs from state.drawn, a
// new host loss is waiting for the status line, or the folder listing changed. Otherwise it
// returns the seconds until the next check.
std::optional<double> editor_recheck(EditorState& state, const kovra::EditorContext& context,
                                     double now) {
  // A job that needs a frame gets one at once.
  if (editor_job_needs_frame(state)) return std::nullopt;
  const FrameSnapshot snap = state.shared ? take_frame_snapshot(*state.shared) : FrameSnapshot{};
  const RecordingNotice notice = watch_recording(state.recording_watch, snap.write_position,
                                                 snap.paused, now, context.callbacks.get());
  RedrawLook look;
  look.face = face_of(snap, state.color_by_energy, level_text_now(state, context, notice),
                      notice_tooltip(notice), resize_failures_now(state));
  look.write_position = snap.write_position;
  look.held_start = snap.held_start;
  const DrawnFrame& drawn = state.drawn;
  if (drawn.growing && snap.ring && snap.write_position > drawn.write_position) {
    look.growing_picture = &growing_look(state, snap);
  }
  if (!drawn.edge.empty() && snap.ring && snap.write_position > drawn.write_position) {
    // New peaks cover only the audio written since the drawn frame that is still held: drawn at
    // 1000, held from 1200 and written to 1500 gives 1200..1500 for each channel.
    const std::uint64_t from = std::max(drawn.write_position, snap.held_start);
    for (std::size_t c = 0; c < drawn.edge.size(); ++c) {
      look.new_peaks.push_back(
          ring_range_minmax(*snap.ring, RingLevel::Samples, from, snap.write_position, c));
    }
  }
  if (looks_different(drawn, look)) return std::nullopt;
  // A new loss of captured audio goes into the status line at the next frame.
  const RecordingWatch& watch = state.recording_watch;
  if (!watch.host_loss.empty() && watch.host_loss != watch.loss_said) return std::nullopt;
  // The export folder is compared with the list at most once a second. A folder_look_at more than
  // a second ahead, farther than this code ever sets it, also triggers a look.
  if (now >= state.folder_look_at || now < state.folder_look_at - 1.0) {
    state.folder_look_at = now + 1.0;
    if (clip_list_differs_from_folder(state.clip_list)) {
      state.clip_list_rescan_requested = true;  // the frame lists what this look found
      return std::nullopt;
    }
  }
  // Any of these picks the shorter check interval: the recording advanced, an audition is playing
  // or still shown, or a job runs.
  const bool moving = snap.write_position != drawn.write_position || snap.audition_valid ||
                      drawn.face.audition != kNeverDue || state.job != nullptr;
  return seconds_until_due(snap.write_position, drawn.overview_due, snap.sample_rate,
                           moving ? kMovingCheckSeconds : kStillCheckSeconds);
}

void editor_on_open(EditorState& state, const kovra::EditorContext& /*context*/) {
  // Reopening resets the overview's view, hold and drag, so the overview follows the live
  // recording again.
  state.overview_view_ready = false;
  state.overview_follow_live = true;
  state.overview_hold = OverviewHold{};
  state.selection_drag = SelectionDrag{};
  state.last_write_position.reset();
  state.last_audition_position.reset();
  // A session is applied at most once: one still waiting belongs to no editor any more.
  if (state.shared) state.shared->editor_session.take();
  state.clip_list_rescan_requested = true;
  // A save killed while writing leaves its temporary file (as large as the clip) in the export
  // folder, where the browser does not list it; opening the editor, which first lists that
  // folder, clears such leftovers. A folder that cannot be had now is reported by the browser.
  if (auto folder = export_folder()) static_cast<void>(remove_stale_staged_files(*folder));
}

// Without shared state there is nowhere to keep the session, and it is dropped.
void editor_on_close(EditorState& state) {
  if (!state.shared) return;
  state.shared->editor_session.store(std::make_shared<EditorSession>(session_from_state(state)));
}

// Builds fresh state and, when the params carry shared recorder state, restores and takes the
// session a closed editor left there. Null params give an editor with no recorder.
EditorState open_editor_state(const std::shared_ptr<RecorderParams>& params) {
  EditorState state = editor_state_new();
  state.params = params;
  state.shared = params ? params->shared : nullptr;
  if (state.shared) {
    if (const auto session = state.shared->editor_session.take()) restore_session(state, *session);
  }
  return state;
}

}  // namespace quorvane

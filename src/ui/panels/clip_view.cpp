/*
 * Draws and drives the clip editor's central view once per frame: the drop target for files, the
 * grid row, the metadata row while a clip is loaded, then the waveform with its selection, marker,
 * playhead, badges and, when zoomed, a scrollbar. With a clip it shows frames 0 to the clip's
 * length; without one it previews the source selection from the snapshot's ring. `ViewFrame`
 * gathers the frame's rectangles and range and maps between frames and x through `clip_view_start`
 * and `clip_frames_per_point`, which persist in `EditorState`. The order is: range, then fit and
 * wheel, then sensing (the scrollbar before the waveform), then painting, then input, so pointer
 * edits show from the next frame. Selection drags run through `start_drag`, `update_drag` and
 * `stop_drag` on `state.selection_drag`.
 */
#include "src/ui/panels/clip_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/input.hpp"
#include "platform/numeric.hpp"
#include "src/musical_grid.hpp"
#include "src/ui/actions/drop_import.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/panels/clip_rows.hpp"
#include "src/ui/panels/overview.hpp"
#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/pointer_response.hpp"
#include "src/ui/widgets/waveform_paint.hpp"

namespace quorvane {

namespace {

// Within this many points of a selection edge, a press grabs that edge and the pointer shows a
// resize cursor.
constexpr float kEdgeGrab = 8.0f;
constexpr double kSnapRadius = 8.0;
// A drag-out candidate becomes a drag-out once the pointer is more than 9 points from the press: a
// move of (6, 7), about 9.2 points, starts it.
constexpr float kDragOutDistance = 9.0f;

constexpr Rgb kClipWaveform{150, 220, 232};
constexpr Rgb kSelectedWaveform{244, 190, 148};
constexpr Rgba kSelectionFill{36, 13, 5, 44};
constexpr Rgba kSelectionEdge{244, 134, 86, 255};
constexpr Rgba kMarkerLine{184, 142, 46, 204};
constexpr Rgb kPreviewWaveform{58, 72, 82};
constexpr Rgba kGridColour{140, 146, 164, 255};

// The frames the view can show: 0 to the clip's length, or the source selection's start and end.
struct Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Everything one frame of the view works with once the range is known.
struct ViewFrame {
  EditorState& state;
  const FrameSnapshot& snapshot;
  ImRect view{};       // R
  ImRect wave{};       // W
  ImRect strip{};      // scrollbar strip
  float width = 0.0f;  // w
  Range range{};
  std::uint32_t rate = 0;
  ViewGrid grid{};
  bool has_clip = false;
  bool zoomed = false;

  double fpp() const { return state.clip_frames_per_point; }
  double start() const { return state.clip_view_start; }
  double total() const { return static_cast<double>(range.end - range.start); }

  // With a start of 1000 and 50 frames per point, frame 2000 lies 20 points right of the
  // waveform's left edge.
  float x_of(double frame) const {
    return static_cast<float>((frame - start()) / fpp() + static_cast<double>(wave.Min.x));
  }

  // The inverse of `x_of`. A NaN maps to the range start, and the value is clamped as a double
  // before the saturating cast, so a pointer far outside can't wrap the unsigned result.
  std::uint64_t frame_at(float x) const {
    const double raw = static_cast<double>(x - wave.Min.x) * fpp() + start();
    const double clamped = std::isnan(raw) ? static_cast<double>(range.start)
                                           : std::clamp(raw, static_cast<double>(range.start),
                                                        static_cast<double>(range.end));
    return std::clamp(kovra::saturate_cast<std::uint64_t>(clamped), range.start, range.end);
  }

  // Selection edges stick to the visible grid, except at the range ends and with Ctrl held.
  std::uint64_t snapped(std::uint64_t f) const {
    // Without a clip nothing snaps, so the previewed source range never does.
    if (f == range.start || f == range.end || !has_clip || !state.grid.snap_to_grid ||
        ImGui::GetIO().KeyCtrl || !grid.musical) {
      return f;
    }
    // Lines are counted from the range start, and a snapped line is clamped back into the range.
    const MusicalGrid musical{grid.grid.tempo_bpm, grid.grid.numerator, grid.grid.denominator,
                              true};
    if (const auto line = snap_to_visible_grid(f, range.start, musical, rate, fpp(), kSnapRadius)) {
      return std::clamp(*line, range.start, range.end);
    }
    return f;
  }

  // The scrollbar strip lies over the waveform's bottom edge, and presses there are its own.
  // "SAVE FILE" is the view's other control, but it sits above the waveform, so no press the
  // waveform senses can begin on it.
  bool on_control(ImVec2 p) const { return zoomed && rect_holds(strip, p); }

  // The rectangle plus start and scale that painting, the column caches and the ruler share.
  WaveformView waveform_view() const {
    return {wave.Min.x, wave.Min.y, wave.Max.x, wave.Max.y, start(), fpp()};
  }
};

// Right-aligned 11 points in from the view's right edge: EDIT in amber with a clip, PREVIEW in the
// accent colour without one.
void paint_mode_badge(ImDrawList& painter, const ImRect& view, bool edit) {
  const std::string_view text = edit ? "EDIT" : "PREVIEW";
  const float size = 9.0f;
  const ImVec2 extent = text_extent(size, text);
  paint_text(painter, size, ImVec2(view.Max.x - 11.0f - extent.x, view.Min.y + 10.0f),
             im_colour(edit ? kAmber : kAccent), text);
}

void paint_empty_state(ImDrawList& painter, const ImRect& view, const ImRect& wave) {
  const std::string_view hint = "drag a source range above or drop a WAV here";
  const float size = 11.0f;
  const ImVec2 extent = text_extent(size, hint);
  paint_text(painter, size,
             ImVec2(wave.GetCenter().x - extent.x * 0.5f, wave.GetCenter().y - extent.y * 0.5f),
             im_colour(kCaptionGrey), hint);
  paint_mode_badge(painter, view, false);
}

// Fits the view to the range, applies the wheel and brings the column cache up to date.
void fit_view(ViewFrame& v) {
  EditorState& state = v.state;
  // The width is at least 1 so the division can't be by zero. `max_fpp` fits the whole range:
  // 48000 frames in 400 points gives 120, never below `kMinFramesPerPoint`.
  const double w = std::max(v.width, 1.0f);
  const double max_fpp = std::max(v.total() / w, kMinFramesPerPoint);
  // A one-shot request, set when the previewed range changes, that resets the zoom to the whole
  // range and is cleared here.
  if (state.fit_clip_view) {
    state.clip_view_start = static_cast<double>(v.range.start);
    state.clip_frames_per_point = max_fpp;
    state.fit_clip_view = false;
  }
  double& fpp = state.clip_frames_per_point;
  // A NaN zoom falls back to the fit; otherwise the zoom is clamped, so zooming out stops at the
  // whole range.
  fpp = std::isnan(fpp) ? max_fpp : std::min(std::max(fpp, kMinFramesPerPoint), max_fpp);

  const ImGuiIO& io = ImGui::GetIO();
  const float dy = io.MouseWheel * kovra::gui::kPointsPerWheelLine;
  // A list opened over the waveform takes the wheel itself.
  const bool over_view = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // The wheel acts only while this window is hovered and the pointer is over the waveform.
  if (dy != 0.0f && over_view && pointer_in_rect(v.wave)) {
    if (io.KeyShift) {
      // Shift pans by half the wheel distance, in frames at the current zoom.
      state.clip_view_start += fpp * static_cast<double>(dy) * 0.5;
    } else {
      const double old_fpp = fpp;
      // A positive `dy` shrinks frames per point, which zooms in: 50 points of wheel divides the
      // scale by 1.2.
      const double zoomed = old_fpp * std::pow(1.2, static_cast<double>(dy) / -50.0);
      fpp = std::min(std::max(zoomed, kMinFramesPerPoint), max_fpp);
      // Keeps the frame under the pointer fixed: 100 points in, going from 120 to 100 frames per
      // point moves the start 2000 frames right, and start + 100 × 100 equals the old start + 100
      // × 120.
      state.clip_view_start += static_cast<double>(io.MousePos.x - v.wave.Min.x) * (old_fpp - fpp);
    }
  }
  clamp_view_start(state.clip_view_start, v.range.start, v.range.end, fpp, v.width);
  // Only a clip's column cache is updated here; the preview's cache is updated where it is
  // painted.
  if (v.has_clip) update_clip_column_cache(state.clip_waveform, v.waveform_view(), *state.clip);
  // The 0.1% tolerance keeps rounding in a fitted view from counting as zoomed, which would show
  // the scrollbar.
  v.zoomed = v.total() > fpp * static_cast<double>(v.width) * 1.001;
}

std::string length_badge_text(const ViewFrame& v, std::uint64_t frames) {
  std::string text = format_clip_duration(frames, v.rate);
  if (v.rate == 0 || !v.grid.musical) return text;
  const GridSpec& g = v.grid.grid;
  // Frames per beat of the denominator's note: 48000 Hz at 120 BPM over /4 gives 24000, and 96000
  // frames in 4/4 give one bar. Over /8 a beat is 12000 frames.
  const double beat = static_cast<double>(v.rate) * 60.0 / g.tempo_bpm * 4.0 / g.denominator;
  const double bars = static_cast<double>(frames) / beat / g.numerator;
  // When no musical length comes back, the badge shows the time alone.
  if (const auto musical = format_musical_length(bars, g.numerator)) {
    text += " \xC2\xB7 ";
    text += *musical;
  }
  return text;
}

// The selection's left and right x clamped into the waveform; none when nothing of it shows.
std::optional<std::pair<float, float>> selection_span(const ViewFrame& v, FrameRange selection) {
  const float x0 =
      std::clamp(v.x_of(static_cast<double>(selection.start)), v.wave.Min.x, v.wave.Max.x);
  const float x1 =
      std::clamp(v.x_of(static_cast<double>(selection.end)), v.wave.Min.x, v.wave.Max.x);
  if (x0 > x1) return std::nullopt;
  return std::pair{x0, x1};
}

void paint_selection(ImDrawList& painter, const ViewFrame& v, FrameRange selection) {
  const ImRect& wave = v.wave;
  const auto span = selection_span(v, selection);
  if (!span) return;
  // The unclamped edges decide whether each edge line is drawn at all.
  const float xs = v.x_of(static_cast<double>(selection.start));
  const float xe = v.x_of(static_cast<double>(selection.end));
  const ImVec2 min(span->first, wave.Min.y);
  const ImVec2 max(span->second, wave.Max.y);
  // The whole waveform is repainted in the selected colour, clipped to the span, so only the
  // selected part changes colour.
  painter.PushClipRect(min, max, true);
  paint_clip_waveform(painter, rect_of(v.waveform_view()), v.state.clip_waveform,
                      kSelectedWaveform);
  painter.PopClipRect();
  painter.AddRectFilled(min, max, im_colour(kSelectionFill), 2.0f);
  // The outline is inset half a point so its 1-point stroke stays inside the span.
  painter.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                  im_colour(kSelectionEdge), 2.0f, 0, 1.0f);
  const float middle = (wave.Min.y + wave.Max.y) * 0.5f;
  // Each visible edge gets a line and a 6 × 20 grip at mid-height; an edge scrolled out of view
  // gets neither.
  for (const float x : {xs, xe}) {
    if (x < wave.Min.x || x > wave.Max.x) continue;
    painter.AddLine(ImVec2(x, wave.Min.y), ImVec2(x, wave.Max.y), im_colour(kSelectionEdge), 1.5f);
    painter.AddRectFilled(ImVec2(x - 3.0f, middle - 10.0f), ImVec2(x + 3.0f, middle + 10.0f),
                          im_colour(kSelectionEdge), 1.0f);
  }
}

// The selection's length, below the ruler's texts (which run along the top of the waveform in
// either grid mode), over every line.
void paint_length_badge(ImDrawList& painter, const ViewFrame& v, FrameRange selection) {
  const auto span = selection_span(v, selection);
  if (!span) return;
  const auto [x0, x1] = *span;
  // The drag code keeps the end at or after the start, so this unsigned difference does not wrap.
  const std::string badge = length_badge_text(v, selection.end - selection.start);
  const float size = 9.0f;
  const ImVec2 extent = text_extent(size, badge);
  // Placed 2 points below the ruler's texts and centred on the visible part of the selection.
  const float top = ruler_labels_bottom(v.waveform_view()) + 2.0f;
  paint_text_on_plate(painter, size, ImVec2((x0 + x1) * 0.5f - extent.x * 0.5f, top),
                      im_colour(kNearWhite), badge);
}

// The grid and its ruler labels, then the waveform: the clip with its selection, or the source
// range the clip would hold.
void paint_grid_and_waveform(ImDrawList& painter, ViewFrame& v, RulerLabels& labels) {
  EditorState& state = v.state;
  const WaveformView view = v.waveform_view();
  // A clip's grid starts at frame 0 at the clip's rate; the preview's grid starts at the range
  // start at the snapshot's rate, so bar lines count from the selection start. The labels are
  // collected into `labels` and painted later.
  if (v.has_clip) {
    if (v.grid.musical) {
      paint_time_grid(painter, view, v.rate, 0.0, v.grid.grid, kGridColour, &labels);
    } else {
      paint_waveform_labels(painter, view, v.rate, kCaptionGrey, &labels);
    }
    paint_clip_waveform(painter, rect_of(view), state.clip_waveform, kClipWaveform);
    if (state.edit_selection) paint_selection(painter, v, *state.edit_selection);
    return;
  }
  if (v.grid.musical) {
    paint_time_grid(painter, view, v.snapshot.sample_rate, static_cast<double>(v.range.start),
                    v.grid.grid, kGridColour, &labels);
  } else {
    paint_waveform_guides(painter, view, v.snapshot.sample_rate, static_cast<double>(v.range.end),
                          kCaptionGrey, &labels);
  }
  // The preview's waveform exists only while the snapshot carries a ring; its cache is brought up
  // to date just before painting.
  if (v.snapshot.ring) {
    update_ring_column_cache(state.preview_waveform, view, *v.snapshot.ring, nullptr, v.range.start,
                             v.range.end);
    paint_spectral_waveform(painter, rect_of(view), state.preview_waveform, kPreviewWaveform,
                            kSpectralOff);
  }
}

// The marker line with its dot, and the audition's playhead, where they fall inside the waveform.
void paint_marker_and_playhead(ImDrawList& painter, const ViewFrame& v) {
  const EditorState& state = v.state;
  const auto within = [&](float x) { return x >= v.wave.Min.x && x <= v.wave.Max.x; };
  if (state.marker) {
    const float x = v.x_of(static_cast<double>(*state.marker));
    if (within(x)) {
      painter.AddLine(ImVec2(x, v.wave.Min.y), ImVec2(x, v.wave.Max.y), im_colour(kMarkerLine),
                      1.0f);
      painter.AddCircleFilled(ImVec2(x, v.wave.Min.y + 3.0f), 3.0f, im_colour(kAmber));
    }
  }
  if (v.snapshot.audition_valid && state.audition_start) {
    // The playhead is the audition's start frame plus the position the snapshot reports, shown
    // only while that position is valid.
    const double frame = static_cast<double>(*state.audition_start) +
                         static_cast<double>(v.snapshot.audition_position);
    const float x = v.x_of(frame);
    if (within(x)) {
      painter.AddLine(ImVec2(x, v.wave.Min.y), ImVec2(x, v.wave.Max.y), im_colour(kAmber), 1.5f);
    }
  }
}

// The ruler's labels go over the waveform (which may reach the top of the view) and the
// selection's highlight, under the marker and the playhead; the badges go over everything.
void paint_view(ImDrawList& painter, ViewFrame& v) {
  // The order of the calls below sets the stacking described above.
  RulerLabels labels;
  paint_grid_and_waveform(painter, v, labels);
  paint_ruler_labels(painter, labels);
  paint_marker_and_playhead(painter, v);
  if (v.has_clip && v.state.edit_selection) {
    paint_length_badge(painter, v, *v.state.edit_selection);
  }
  paint_mode_badge(painter, v.view, v.has_clip);
}

void start_drag(ViewFrame& v, ImVec2 press) {
  EditorState& state = v.state;
  // Presses on the scrollbar belong to it.
  if (v.on_control(press)) return;
  if (!v.has_clip) {
    // Without a clip, any press on the waveform may become a drag-out.
    state.selection_drag = {SelectionDragKind::EditDragOutCandidate, 0, press.x, press.y};
    return;
  }
  const std::uint64_t f = v.snapped(v.frame_at(press.x));
  if (const auto& selection = state.edit_selection) {
    const float d0 = std::fabs(press.x - v.x_of(static_cast<double>(selection->start)));
    const float d1 = std::fabs(press.x - v.x_of(static_cast<double>(selection->end)));
    // The nearer edge wins, and on a tie, as with a narrow selection, the start edge does. Only
    // the kind is set; the edge follows the pointer from then on.
    if (d0 <= kEdgeGrab || d1 <= kEdgeGrab) {
      state.selection_drag.kind =
          d1 >= d0 ? SelectionDragKind::EditStartEdge : SelectionDragKind::EditEndEdge;
      return;
    }
    // A press inside the selection's body may become a drag-out instead of a new range.
    if (press.x >= v.x_of(static_cast<double>(selection->start)) &&
        press.x <= v.x_of(static_cast<double>(selection->end))) {
      state.selection_drag = {SelectionDragKind::EditDragOutCandidate, 0, press.x, press.y};
      return;
    }
  }
  // Anywhere else, a zero-length range anchored at the snapped press frame starts.
  state.edit_selection = FrameRange{f, f};
  state.selection_drag = {SelectionDragKind::EditNewRange, f, 0.0f, 0.0f};
}

void update_drag(ViewFrame& v, ImVec2 p) {
  EditorState& state = v.state;
  SelectionDrag& drag = state.selection_drag;
  if (drag.kind == SelectionDragKind::EditDragOutCandidate) {
    if (std::hypot(p.x - drag.press_x, p.y - drag.press_y) > kDragOutDistance) {
      // The drag is cleared before the drag-out, so later frames don't start it again.
      drag = {};
      drag_clip_out(state, v.snapshot);
    }
    return;
  }
  const std::uint64_t f = v.snapped(v.frame_at(p.x));
  auto& selection = state.edit_selection;
  switch (drag.kind) {
    case SelectionDragKind::EditNewRange:
      // The range spans the anchor and the pointer in either direction.
      selection = FrameRange{std::min(f, drag.anchor_frame), std::max(f, drag.anchor_frame)};
      break;
    case SelectionDragKind::EditStartEdge:
      if (selection) {
        // The start stays at least one frame before the end, and an end of 0 is guarded against
        // unsigned wrap: with the end at 500 and the pointer at 700, the start becomes 499.
        const std::uint64_t last_start = selection->end == 0 ? 0 : selection->end - 1;
        selection->start = std::min(last_start, f);
      }
      break;
    case SelectionDragKind::EditEndEdge:
      if (selection) {
        // The end stays at least one frame past the start and no further than the range end.
        selection->end =
            std::min<std::uint64_t>(v.range.end, std::max<std::uint64_t>(selection->start + 1, f));
      }
      break;
    default:
      break;
  }
}

void stop_drag(EditorState& state) {
  switch (state.selection_drag.kind) {
    case SelectionDragKind::EditNewRange:
      // A new range with no length, as from a press without movement, is dropped on release; the
      // source selection's drag kind is tidied the same way.
      if (state.edit_selection && state.edit_selection->end <= state.edit_selection->start) {
        state.edit_selection.reset();
      }
      break;
    case SelectionDragKind::NewRange:
      if (state.source_selection && state.source_selection->end <= state.source_selection->start) {
        state.source_selection.reset();
      }
      break;
    default:
      break;
  }
  // Every release clears the drag, whatever its kind.
  state.selection_drag = {};
}

// The waveform's input: middle-button pan, double click to select the whole clip, selection
// drags, a click to place the marker, and the resize cursor over a selection edge.
void handle_pointer(ViewFrame& v, const PointerResponse& response) {
  EditorState& state = v.state;
  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  // A gesture that began on the scrollbar is kept out of every branch below.
  const bool press_on_control = response.button >= 0 && v.on_control(response.press_pos);

  if (v.zoomed && response.dragged_by(ImGuiMouseButton_Middle) && pointer_known &&
      rect_holds(v.wave, io.MousePos) && !press_on_control) {
    // A middle drag pans against the pointer: dragging right by d points moves the start d × fpp
    // frames earlier.
    state.clip_view_start -= static_cast<double>(response.drag_delta.x) * v.fpp();
    clamp_view_start(state.clip_view_start, v.range.start, v.range.end, v.fpp(), v.width);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }

  // A double click selects the whole clip and ends this frame's handling, so no marker is placed.
  if (v.has_clip && response.double_clicked && !press_on_control) {
    state.edit_selection = FrameRange{0, state.clip->frames};
    return;
  }

  const bool primary = response.button == ImGuiMouseButton_Left;
  // The left button must still be down, so a drag reported after release doesn't start or move a
  // selection.
  if (response.drag_started && primary && io.MouseDown[ImGuiMouseButton_Left]) {
    start_drag(v, response.press_pos);
  }
  if (response.dragged && primary && io.MouseDown[ImGuiMouseButton_Left] && pointer_known) {
    update_drag(v, io.MousePos);
  }
  if (response.drag_stopped && primary) stop_drag(state);

  // A click clears the edit selection and places the marker at the snapped frame, or at the range
  // start when no click position is known; the status shows the time from the range start.
  if (response.clicked && !(response.click_pos && v.on_control(*response.click_pos)) &&
      !press_on_control) {
    if (v.has_clip) state.edit_selection.reset();
    const std::uint64_t f =
        response.click_pos ? v.snapped(v.frame_at(response.click_pos->x)) : v.range.start;
    state.marker = f;
    set_status(state, "marker at " + format_clip_duration(f - v.range.start, v.rate));
  }

  // The resize cursor shows near either edge, but not during a middle-button pan.
  if (v.has_clip && !response.dragged_by(ImGuiMouseButton_Middle) && !press_on_control &&
      pointer_known && rect_holds(v.wave, io.MousePos) && state.edit_selection) {
    const float xs = v.x_of(static_cast<double>(state.edit_selection->start));
    const float xe = v.x_of(static_cast<double>(state.edit_selection->end));
    if (std::fabs(io.MousePos.x - xs) <= kEdgeGrab || std::fabs(io.MousePos.x - xe) <= kEdgeGrab) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
  }
}

// The scrollbar under a zoomed view: a drag moves the view, the thumb shows where it is.
void scrollbar(ImDrawList& painter, ViewFrame& v, const PointerResponse& response) {
  if (!v.zoomed) return;
  EditorState& state = v.state;
  // A drag moves the view by its share of the strip's width: 10 points on a 400-point strip over
  // 480000 frames moves it 12000 frames.
  if (response.dragged && response.button == ImGuiMouseButton_Left && v.width > 0.0f) {
    state.clip_view_start += static_cast<double>(response.drag_delta.x / v.width) * v.total();
    clamp_view_start(state.clip_view_start, v.range.start, v.range.end, v.fpp(), v.width);
  }
  painter.AddRectFilled(v.strip.Min, v.strip.Max, im_colour(kScrollTrack), 3.0f);
  const double span = v.fpp() * static_cast<double>(v.width);
  const double total = v.total();
  // The thumb is the shown share of the width, never narrower than 18 points.
  const float thumb = std::max(18.0f, static_cast<float>(std::min(span / total, 1.0)) * v.width);
  const double first = static_cast<double>(v.range.start);
  // `room` is how far the start can travel, at least one frame so the division is defined; `along`
  // places the thumb within the strip.
  const double room =
      std::max(std::max(static_cast<double>(v.range.end) - span, first) - first, 1.0);
  const auto along = static_cast<float>(std::clamp((v.start() - first) / room, 0.0, 1.0));
  const float x = v.strip.Min.x + (v.width - thumb) * along;
  painter.AddRectFilled(ImVec2(x, v.strip.Min.y), ImVec2(x + thumb, v.strip.Max.y),
                        im_colour(kScrollThumb), 3.0f);
}

// A loaded clip always wins. Without one, a changed source selection refits the view and puts the
// grid back to its defaults.
std::optional<Range> view_range(EditorState& state) {
  if (state.clip) return Range{0, state.clip->frames};
  if (!state.source_selection) return std::nullopt;
  const SourceRange selection = *state.source_selection;
  if (state.preview_range != selection) {
    state.preview_range = selection;
    state.fit_clip_view = true;
    state.grid = ClipGrid{};
  }
  return Range{selection.start, selection.end};
}

}  // namespace

void clip_editor_view(EditorState& state, const kovra::EditorContext& context,
                      const FrameSnapshot& snapshot) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // With no room nothing is drawn, and the return comes before the ID push so nothing is left
  // unbalanced.
  if (avail.x <= 0.0f || avail.y <= 0.0f) return;
  ImGui::PushID("clip_view");
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImRect view(origin, ImVec2(origin.x + avail.x, origin.y + avail.y));
  const float l = view.Min.x;
  const float t = view.Min.y;
  const float r = view.Max.x;
  const float b = view.Max.y;
  // The width inside the view's 6-point margins.
  const float w = (r - 6.0f) - (l + 6.0f);
  painter.AddRectFilled(view.Min, view.Max, im_colour(kViewBackground), 6.0f);
  painter.AddRect(ImVec2(l + 0.5f, t + 0.5f), ImVec2(r - 0.5f, b - 0.5f), im_colour(kOutline), 6.0f,
                  0, 1.0f);

  const ImRect drop_target(l + 6.0f, t + 6.0f, r - 6.0f, b - 6.0f);
  // Dropped files are imported before the clip pointer is read below.
  const DropTest drop = drop_test(drop_target);
  if (!drop.dropped.empty()) {
    import_dropped_files(state, context.callbacks.get(), snapshot, drop.dropped);
  }

  const bool has_clip = state.clip != nullptr;
  ViewFrame v{state, snapshot};
  v.view = view;
  // With a clip the waveform starts lower, making room for the metadata row.
  v.wave = ImRect(l + 6.0f, t + (has_clip ? 58.0f : 32.0f), r - 6.0f, b - 6.0f);
  // The strip is the waveform's bottom 6 points, lying over it.
  v.strip = ImRect(l + 6.0f, b - 12.0f, r - 6.0f, b - 6.0f);
  v.width = w;
  v.has_clip = has_clip;
  v.rate = has_clip ? state.clip->sample_rate : snapshot.sample_rate;

  // The grid row is at most 405 points wide.
  v.grid = clip_grid_row(state, snapshot, ImVec2(l + 10.0f, t + 8.0f),
                         ImVec2(l + 6.0f + std::min(w, 405.0f) - 4.0f, t + 30.0f));
  if (has_clip)
    clip_metadata_row(state, ImVec2(l + 10.0f, t + 34.0f), ImVec2(r - 10.0f, t + 56.0f), w);

  const std::optional<Range> range = view_range(state);
  // A new preview range put the grid back to its defaults.
  v.grid = resolve_view_grid(state.grid, snapshot);
  // With no range, or an empty one, only the hint and the drop overlay are drawn, and the ID is
  // popped before returning.
  if (!range || range->end <= range->start) {
    paint_empty_state(painter, view, v.wave);
    paint_drop_overlay(painter, drop_target, drop.hover);
    ImGui::PopID();
    return;
  }
  v.range = *range;

  fit_view(v);
  // The scrollbar claims presses on its strip before the waveform under it can.
  PointerResponse scroll;
  // Sensed first so it claims presses on its strip; `refuse` keeps the waveform from claiming the
  // same press.
  if (v.zoomed) scroll = sense_click_drag("clip_scrollbar", v.strip);
  const ImGuiIO& io = ImGui::GetIO();
  const bool refuse = ImGui::IsMousePosValid(&io.MousePos) && v.on_control(io.MousePos);
  const PointerResponse response = sense_click_drag("clip_editor", v.wave, refuse);

  // Painting runs before input handling, so this frame's edits show from the next frame on.
  paint_view(painter, v);
  handle_pointer(v, response);
  scrollbar(painter, v, scroll);
  imported_file_controls(state, view);
  paint_drop_overlay(painter, drop_target, drop.hover);
  ImGui::PopID();
}

// The central panel holds nothing but the clip editor view.
void central_panel_contents(EditorState& state, const kovra::EditorContext& context,
                            const FrameSnapshot& snapshot) {
  clip_editor_view(state, context, snapshot);
}

}  // namespace quorvane

/*
 * Turns the pointer and wheel over the overview's waveform into changes of the view and of the
 * source selection, all kept in EditorState. handle_overview_pointer senses the waveform once per
 * frame, then runs the middle-button pan, either the double-click select or the left-button
 * selection drag, and the edge cursor, in that order; apply_overview_wheel runs on its own. View
 * moves stop any glide and leave a hold on the moved view. A drag that makes a range or moves an
 * edge zooms in through zoom_for_drag. Frames come from snapped_frame, which snaps unless Ctrl is
 * held.
 */
#include "src/ui/panels/overview_input.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "kovra-gui-bridge/src/gui_context.hpp"
#include "platform/numeric.hpp"
#include "src/musical_grid.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/panels/overview.hpp"
#include "src/ui/widgets/pointer_response.hpp"

namespace quorvane {

namespace {

using Hold = OverviewHold::Tag;
using Drag = SelectionDragKind;

constexpr float kSourceEdgePickDistance = 8.0f;
constexpr float kSourceDragOutDistance = 9.0f;

// A NaN or negative position gives the first held frame and a too-large one saturates before
// clamping, so the result always lies in [first, last].
std::uint64_t to_held_frame(double x, std::uint64_t first, std::uint64_t last) {
  if (std::isnan(x)) return first;
  return std::clamp(kovra::saturate_cast<std::uint64_t>(std::max(x, 0.0)), first, last);
}

// The frame under x, clamped to the held range and (unless Ctrl is held) snapped to the nearest
// beat or bar, else any marker, within 8 points.
std::uint64_t snapped_frame(const EditorState& state, const OverviewFrame& frame, float px) {
  const std::uint64_t at = to_held_frame(frame.frame_at(state, px), frame.first, frame.last);
  if (ImGui::GetIO().KeyCtrl) return at;
  // The 8-point tolerance in frames: at 96 frames per point it is 768 frames, and never below 1.
  const double tol = std::ceil(8.0 * state.overview_frames_per_point);
  const std::uint64_t tolerance =
      std::max<std::uint64_t>(1, kovra::saturate_cast<std::uint64_t>(tol));
  // Only markers inside the visible span are snap candidates; beats and bars win over other
  // markers.
  const std::uint64_t lo = to_held_frame(state.overview_start, frame.first, frame.last);
  const std::uint64_t hi =
      to_held_frame(std::ceil(state.overview_start + frame.span(state)), frame.first, frame.last);
  if (auto m = nearest_beat_or_bar(state.markers, at, tolerance, lo, hi)) return m->position;
  if (auto m = nearest_marker(state.markers, at, tolerance, lo, hi)) return m->position;
  return at;
}

MusicalGrid grid_of(const FrameSnapshot& snapshot) {
  return MusicalGrid{snapshot.tempo_bpm, snapshot.numerator, snapshot.denominator,
                     snapshot.musical_valid};
}

// The overview's own drags, as against the clip editor's (the Edit kinds).
bool is_source_drag(Drag kind) {
  return kind == Drag::NewRange || kind == Drag::StartEdge || kind == Drag::EndEdge ||
         kind == Drag::DragOutCandidate;
}

// The source drags that move a range's edges.
bool is_range_drag(Drag kind) {
  return kind == Drag::NewRange || kind == Drag::StartEdge || kind == Drag::EndEdge;
}

void finish_drag(EditorState& state, const FrameSnapshot& snapshot) {
  // On release the end is moved by snap_end_to_bars unless Ctrl is held.
  if (!ImGui::GetIO().KeyCtrl && state.source_selection) {
    auto& sel = *state.source_selection;
    sel.end = snap_end_to_bars(state.markers, sel.start, sel.end, grid_of(snapshot),
                               snapshot.sample_rate, snapshot.write_position)
                  .second;
  }
  // A new range whose ends met is dropped rather than kept as a zero-length selection.
  if (state.selection_drag.kind == Drag::NewRange && state.source_selection &&
      state.source_selection->start >= state.source_selection->end) {
    state.source_selection.reset();
  }
  if (state.selection_drag.kind == Drag::EditNewRange && state.edit_selection &&
      state.edit_selection->start >= state.edit_selection->end) {
    state.edit_selection.reset();
  }
  state.selection_drag = SelectionDrag{};
}

// Near either end of a zoomed waveform a range drag scrolls the view, faster the further out.
void auto_scroll(EditorState& state, const OverviewFrame& frame, float px) {
  double speed = 0.0;
  // Within 24 points of either edge the speed grows linearly up to 2: 12 points into the left zone
  // gives -0.5, so the start moves back 4 points' worth of frames per call.
  if (px < frame.wave.Min.x + 24.0f) {
    speed =
        -std::min(2.0, std::max(0.0, static_cast<double>(frame.wave.Min.x + 24.0f - px) / 24.0));
  } else if (px > frame.wave.Max.x - 24.0f) {
    speed =
        std::min(2.0, std::max(0.0, static_cast<double>(px - (frame.wave.Max.x - 24.0f)) / 24.0));
  }
  state.overview_start += speed * 8.0 * state.overview_frames_per_point;
  state.overview_start = clamp_finite(state.overview_start, static_cast<double>(frame.first),
                                      frame.start_limit(state.overview_frames_per_point));
}

// Decided where the button went down: an edge of the selection moves that edge, its body may be
// dragged out, anywhere else starts a new range.
void start_selection_drag(EditorState& state, const OverviewFrame& frame,
                          const FrameSnapshot& snapshot, ImVec2 p) {
  const std::uint64_t picked = snapped_frame(state, frame, p.x);
  if (state.source_selection) {
    const float sx = frame.x_of(state, static_cast<double>(state.source_selection->start));
    const float ex = frame.x_of(state, static_cast<double>(state.source_selection->end));
    const float ds = std::fabs(p.x - sx);
    const float de = std::fabs(p.x - ex);
    // When both edges are within reach, as on a narrow selection, the nearer one is taken, and a
    // tie picks the start.
    if (ds <= kSourceEdgePickDistance || de <= kSourceEdgePickDistance) {
      const bool start_edge = de >= ds;
      state.selection_drag = SelectionDrag{start_edge ? Drag::StartEdge : Drag::EndEdge};
      zoom_for_drag(state, frame,
                    start_edge ? state.source_selection->start : state.source_selection->end,
                    snapshot.sample_rate);
      return;
    }
    // A press on the body only becomes a drag-out candidate; it neither changes the selection nor
    // zooms.
    if (sx <= p.x && p.x <= ex) {
      SelectionDrag candidate{Drag::DragOutCandidate};
      candidate.press_x = p.x;
      candidate.press_y = p.y;
      state.selection_drag = candidate;
      return;
    }
  }
  SelectionDrag fresh{Drag::NewRange};
  fresh.anchor_frame = picked;
  state.selection_drag = fresh;
  // The new range starts empty at the pressed frame and grows from this anchor in
  // continue_selection_drag.
  state.source_selection = SourceRange{picked, picked};
  zoom_for_drag(state, frame, picked, snapshot.sample_rate);
}

void continue_selection_drag(EditorState& state, const OverviewFrame& frame,
                             const FrameSnapshot& snapshot, ImVec2 p) {
  // Edge scrolling runs only once the drag's zoom has finished.
  if (state.overview_hold.tag == Hold::Zoomed && is_range_drag(state.selection_drag.kind)) {
    auto_scroll(state, frame, p.x);
  }
  const std::uint64_t picked = snapped_frame(state, frame, p.x);
  switch (state.selection_drag.kind) {
    case Drag::NewRange: {
      const std::uint64_t anchor = state.selection_drag.anchor_frame;
      // The anchor stays put and the pointer may be on either side, so dragging left of the press
      // still gives start below end.
      state.source_selection = SourceRange{std::min(picked, anchor), std::max(picked, anchor)};
      break;
    }
    case Drag::StartEdge:
      if (auto& sel = state.source_selection) {
        // The start stays at least one frame below the end; the end > 0 test keeps the subtraction
        // from wrapping.
        sel->start = std::min(picked, sel->end > 0 ? sel->end - 1 : 0);
      }
      break;
    case Drag::EndEdge:
      if (auto& sel = state.source_selection) {
        // The end stays at least one frame past the start but never past the last held frame.
        sel->end = std::min(frame.last, std::max(picked, sel->start + 1));
      }
      break;
    case Drag::DragOutCandidate: {
      const float dx = p.x - state.selection_drag.press_x;
      const float dy = p.y - state.selection_drag.press_y;
      // Past 9 points from the press the body becomes a file drag; setting the drag to Idle first
      // makes later frames of this press skip continue_selection_drag.
      if (std::sqrt(dx * dx + dy * dy) > kSourceDragOutDistance) {
        state.selection_drag = SelectionDrag{};
        drag_source_selection_out(state, snapshot);
      }
      break;
    }
    default:
      break;
  }
}

// The pointer over the waveform, and whether it is over the toolbar there.
struct OverviewPointer {
  std::optional<ImVec2> at;
  bool over_toolbar = false;
};

OverviewPointer overview_pointer(const OverviewFrame& frame) {
  OverviewPointer pointer;
  pointer.at = pointer_in_rect(frame.wave);
  pointer.over_toolbar = pointer.at && frame.in_toolbar(*pointer.at);
  return pointer;
}

// Over the toolbar the waveform does not even take the hover, so the buttons get it.
PointerResponse sense_waveform(const OverviewFrame& frame, const OverviewPointer& pointer) {
  ImRect sensed = frame.wave;
  sensed.ClipWith(frame.strip);
  // An active drag that wanders over the toolbar keeps being sensed, so it is not cut off.
  if (pointer.over_toolbar && ImGui::GetActiveID() != ImGui::GetID("source_browser")) return {};
  return sense_click_drag("source_browser", sensed);
}

void pan_with_middle_button(EditorState& state, const OverviewFrame& frame,
                            const OverviewPointer& pointer, const PointerResponse& response) {
  // Panning needs a view narrower than the held range and a middle-button drag whose button is
  // still down.
  if (!frame.zoomed_in(state) || !pointer.at || pointer.over_toolbar || !response.dragged ||
      response.button != ImGuiMouseButton_Middle || !ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
    return;
  }
  returning_becomes_live(state);
  // Moving the pointer right moves the view towards earlier frames by the drag delta in frames.
  state.overview_start -=
      static_cast<double>(response.drag_delta.x) * state.overview_frames_per_point;
  clamp_view_start(state.overview_start, frame.first, frame.last, state.overview_frames_per_point,
                   frame.wave.GetWidth());
  hold_moved_view(state);
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void select_everything_visible(EditorState& state, const OverviewFrame& frame) {
  returning_becomes_live(state);
  // Floor and ceil include frames only partly visible; an empty visible span clears the selection.
  const double lo = std::floor(std::max(state.overview_start, static_cast<double>(frame.first)));
  const double hi = std::ceil(
      std::min(state.overview_start + frame.span(state), static_cast<double>(frame.last)));
  const std::uint64_t a = to_held_frame(lo, frame.first, frame.last);
  const std::uint64_t b = to_held_frame(hi, frame.first, frame.last);
  if (a < b) {
    state.source_selection = SourceRange{a, b};
  } else {
    state.source_selection.reset();
  }
}

// A drag's start, update and end with the left button; a click outside the selection clears it;
// a range drag whose release went unseen while the view zoomed ends once the button is up.
void drive_selection_drag(EditorState& state, const OverviewFrame& frame,
                          const FrameSnapshot& snapshot, const OverviewPointer& pointer,
                          const PointerResponse& response) {
  const bool primary = response.button == ImGuiMouseButton_Left;
  // A press over the toolbar never starts a selection drag.
  if (response.drag_started && primary && !frame.in_toolbar(response.press_pos)) {
    start_selection_drag(state, frame, snapshot, response.press_pos);
  }
  const ImVec2 p = ImGui::GetIO().MousePos;
  if (response.dragged && primary && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
      ImGui::IsMousePosValid(&p) && state.selection_drag.kind != Drag::Idle) {
    continue_selection_drag(state, frame, snapshot, p);
  }
  // Only the overview's own drags end here; the clip editor's Edit kinds are left alone.
  if (response.drag_stopped && primary && is_source_drag(state.selection_drag.kind)) {
    finish_drag(state, snapshot);
  }
  // A click inside the selection's body keeps it; anywhere else on the waveform clears it.
  if (response.clicked && pointer.at && !pointer.over_toolbar && state.source_selection) {
    const float sx = frame.x_of(state, static_cast<double>(state.source_selection->start));
    const float ex = frame.x_of(state, static_cast<double>(state.source_selection->end));
    if (!(sx <= pointer.at->x && pointer.at->x <= ex)) state.source_selection.reset();
  }
  const Hold tag = state.overview_hold.tag;
  if ((tag == Hold::ZoomingIn || tag == Hold::Zoomed) &&
      !ImGui::IsMouseDown(ImGuiMouseButton_Left) && is_range_drag(state.selection_drag.kind)) {
    finish_drag(state, snapshot);
  }
}

void show_edge_cursor(const EditorState& state, const OverviewFrame& frame,
                      const OverviewPointer& pointer, const PointerResponse& response) {
  // No resize cursor during a middle-button pan, which sets the hand cursor.
  if (response.dragged && response.button == ImGuiMouseButton_Middle) return;
  if (!pointer.at || !state.source_selection) return;
  const float sx = frame.x_of(state, static_cast<double>(state.source_selection->start));
  const float ex = frame.x_of(state, static_cast<double>(state.source_selection->end));
  if (std::fabs(pointer.at->x - sx) <= kSourceEdgePickDistance ||
      std::fabs(pointer.at->x - ex) <= kSourceEdgePickDistance) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  }
}

}  // namespace

bool any_button_pressed_inside(const ImRect& rect) {
  const ImGuiIO& io = ImGui::GetIO();
  // Buttons 0 to 2 are ImGui's left, right and middle; MouseClickedPos is where each was last
  // pressed, so a button held since a press inside still counts after the pointer leaves.
  for (int b = 0; b < 3; ++b) {
    if (io.MouseDown[b] && rect.Contains(io.MouseClickedPos[b])) return true;
  }
  return false;
}

void apply_overview_wheel(EditorState& state, const OverviewFrame& frame) {
  const ImGuiIO& io = ImGui::GetIO();
  const double dy = static_cast<double>(io.MouseWheel * kovra::gui::kPointsPerWheelLine);
  if (dy == 0.0) return;
  const auto p = pointer_in_rect(frame.wave);
  const bool button_down_inside = any_button_pressed_inside(frame.strip);
  const Hold tag = state.overview_hold.tag;
  if (!p || frame.in_toolbar(*p)) return;
  // With a button pressed in the strip still down, the wheel is ignored in any hold other than
  // Held, Returning or Live, such as a drag's zoom.
  if (button_down_inside && tag != Hold::Held && tag != Hold::Returning && tag != Hold::Live) {
    return;
  }
  returning_becomes_live(state);
  const double old = state.overview_frames_per_point;
  if (io.KeyShift) {
    // Shift scrolls by half a point's worth of frames per point of wheel travel.
    state.overview_start += old * dy * 0.5;
  } else {
    // Each 50 points of travel scales by 1.2: dy = 50 turns 120 frames per point into 100.
    const double next = fit_frames_per_point(
        frame.last - frame.first, old * std::pow(1.2, -dy / 50.0), frame.wave.GetWidth());
    state.overview_frames_per_point = next;
    // The frame under the pointer stays put: with the pointer 100 points in and 120 going to 100,
    // the start moves 2000 frames forward, and 100 × 100 + 2000 equals 100 × 120.
    state.overview_start += static_cast<double>(p->x - frame.wave.Min.x) * (old - next);
  }
  clamp_view_start(state.overview_start, frame.first, frame.last, state.overview_frames_per_point,
                   frame.wave.GetWidth());
  hold_moved_view(state);
}

void handle_overview_pointer(EditorState& state, const OverviewFrame& frame,
                             const FrameSnapshot& snapshot) {
  const OverviewPointer pointer = overview_pointer(frame);
  const PointerResponse response = sense_waveform(frame, pointer);
  pan_with_middle_button(state, frame, pointer, response);
  // A double click selects what is visible and skips the drag handling for that frame.
  if (response.double_clicked && !pointer.over_toolbar) {
    select_everything_visible(state, frame);
  } else {
    drive_selection_drag(state, frame, snapshot, pointer, response);
  }
  show_edge_cursor(state, frame, pointer, response);
}

}  // namespace quorvane

/*
 * Draws and drives the source overview strip. The strip is a zoomable, scrollable waveform of
 * everything the recorder ring still holds, with beat and bar markers, the write position, the
 * source selection and its length badge, a RESET/COLOR toolbar and a scrollbar. source_overview
 * runs once per frame in numbered stages: it lays out an OverviewFrame, updates the view hold,
 * fits or clamps the view, applies the wheel, paints, and then turns pointer input into selection
 * changes. Selection drags live in EditorState::selection_drag: start_selection_drag begins one,
 * continue_selection_drag advances it and finish_drag closes it. source_action_buttons copies the
 * selection into the clip editor.
 */
#include "src/ui/overview.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "platform/numeric.hpp"
#include "src/dsp/render.hpp"
#include "src/musical_grid.hpp"
#include "src/ui/editor_actions.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/export_actions.hpp"
#include "src/ui/overview_hold.hpp"
#include "src/ui/palette.hpp"
#include "src/ui/pointer_response.hpp"
#include "src/ui/rulers.hpp"
#include "src/ui/waveform_paint.hpp"

namespace quorvane {

namespace {

using Hold = OverviewHold::Tag;
using Drag = SelectionDragKind;

constexpr Rgb kWaveform{72, 96, 110};
constexpr Rgb kWaveformHighlight{150, 220, 232};
constexpr Rgb kScrollTrack{18, 22, 36};
constexpr Rgb kScrollThumb{50, 61, 88};
// Horizontal distance in points within which a press or hover counts as being on a selection edge.
constexpr float kEdgePickDistance = 8.0f;
// How far, in points, the pointer must travel after a press inside the selection before it starts
// dragging the range out.
constexpr float kDragOutDistance = 9.0f;

using Frame = OverviewFrame;

// Converts a fractional frame to a held frame. NaN maps to first and negatives become 0;
// saturate_cast keeps huge values from overflowing before the clamp into [first, last].
std::uint64_t to_frame(double x, std::uint64_t first, std::uint64_t last) {
  if (std::isnan(x)) return first;
  return std::clamp(kovra::saturate_cast<std::uint64_t>(std::max(x, 0.0)), first, last);
}

// The frame under x, clamped to the held range and (unless Ctrl is held) snapped to the nearest
// beat or bar, else any marker, within 8 points.
std::uint64_t snapped_frame(const EditorState& s, const Frame& f, float px) {
  const std::uint64_t frame = to_frame(f.frame_at(s, px), f.first, f.last);
  if (ImGui::GetIO().KeyCtrl) return frame;
  // The tolerance is 8 points converted to frames, and at least 1. At 100 frames per point it is
  // 800 frames; at 0.05 frames per point, ceil gives 1.
  const double tol = std::ceil(8.0 * s.overview_frames_per_point);
  const std::uint64_t tolerance =
      std::max<std::uint64_t>(1, kovra::saturate_cast<std::uint64_t>(tol));
  // Snapping only considers markers within the visible view, lo to hi.
  const std::uint64_t lo = to_frame(s.overview_start, f.first, f.last);
  const std::uint64_t hi = to_frame(std::ceil(s.overview_start + f.span(s)), f.first, f.last);
  // A beat or bar within tolerance wins even if some other marker is nearer.
  if (auto m = nearest_beat_or_bar(s.markers, frame, tolerance, lo, hi)) return m->position;
  if (auto m = nearest_marker(s.markers, frame, tolerance, lo, hi)) return m->position;
  return frame;
}

MusicalGrid grid_of(const FrameSnapshot& snap) {
  return MusicalGrid{snap.tempo_bpm, snap.numerator, snap.denominator, snap.musical_valid};
}

void finish_drag(EditorState& s, const FrameSnapshot& snap) {
  // Unless Ctrl is held, the selection's end snaps to bars on release. Only the end changes, taken
  // from .second of the returned pair.
  if (!ImGui::GetIO().KeyCtrl && s.source_selection) {
    auto& sel = *s.source_selection;
    sel.end = snap_end_to_bars(s.markers, sel.start, sel.end, grid_of(snap), snap.sample_rate,
                               snap.write_position)
                  .second;
  }
  // A new range that ends with no length, such as a drag that came back to its anchor, is dropped
  // rather than kept as an empty selection.
  if (s.selection_drag.kind == Drag::NewRange && s.source_selection &&
      s.source_selection->start >= s.source_selection->end) {
    s.source_selection.reset();
  }
  if (s.selection_drag.kind == Drag::EditNewRange && s.edit_selection &&
      s.edit_selection->start >= s.edit_selection->end) {
    s.edit_selection.reset();
  }
  s.selection_drag = SelectionDrag{};
}

// These are the drags that move a range or its edges. A drag-out candidate is excluded, so it
// neither auto-scrolls nor gets finished late in stage 23.
bool is_range_drag(Drag kind) {
  return kind == Drag::NewRange || kind == Drag::StartEdge || kind == Drag::EndEdge;
}

void auto_scroll(EditorState& s, const Frame& f, float px) {
  double speed = 0.0;
  // Within 24 points of either edge the view scrolls, faster the deeper the pointer sits in that
  // band, capped at 2 once it is 24 points past the edge. Example: 12 points inside the left band
  // gives speed -0.5, which moves the start left by 4 points' worth of frames this frame.
  if (px < f.x.Min.x + 24.0f) {
    speed = -std::min(2.0, std::max(0.0, static_cast<double>(f.x.Min.x + 24.0f - px) / 24.0));
  } else if (px > f.x.Max.x - 24.0f) {
    speed = std::min(2.0, std::max(0.0, static_cast<double>(px - (f.x.Max.x - 24.0f)) / 24.0));
  }
  s.overview_start += speed * 8.0 * s.overview_frames_per_point;
  // clamp_finite keeps the start between the oldest held frame and f.start_limit for the current
  // scale.
  s.overview_start = clamp_finite(s.overview_start, static_cast<double>(f.first),
                                  f.start_limit(s.overview_frames_per_point));
}

void start_selection_drag(EditorState& s, const Frame& f, const FrameSnapshot& snap, ImVec2 p) {
  const std::uint64_t frame = snapped_frame(s, f, p.x);
  if (s.source_selection) {
    const float sx = f.x_of(s, static_cast<double>(s.source_selection->start));
    const float ex = f.x_of(s, static_cast<double>(s.source_selection->end));
    const float ds = std::fabs(p.x - sx);
    const float de = std::fabs(p.x - ex);
    if (ds <= kEdgePickDistance || de <= kEdgePickDistance) {
      // When both edges are in reach, as on a narrow selection, the nearer one wins. A tie goes to
      // the start edge.
      const bool start_edge = de >= ds;
      s.selection_drag = SelectionDrag{start_edge ? Drag::StartEdge : Drag::EndEdge};
      zoom_for_drag(s, f, start_edge ? s.source_selection->start : s.source_selection->end,
                    snap.sample_rate);
      return;
    }
    // A press between the edges but out of edge reach leaves the selection alone. It only becomes
    // a drag-out candidate, and continue_selection_drag decides by distance.
    if (sx <= p.x && p.x <= ex) {
      SelectionDrag candidate{Drag::DragOutCandidate};
      candidate.press_x = p.x;
      candidate.press_y = p.y;
      s.selection_drag = candidate;
      return;
    }
  }
  SelectionDrag fresh{Drag::NewRange};
  fresh.anchor_frame = frame;
  s.selection_drag = fresh;
  // A new range begins empty at the snapped press frame. continue_selection_drag then spans it
  // between anchor_frame and the pointer.
  s.source_selection = SourceRange{frame, frame};
  zoom_for_drag(s, f, frame, snap.sample_rate);
}

void continue_selection_drag(EditorState& s, const Frame& f, const FrameSnapshot& snap, ImVec2 p) {
  // Auto-scroll runs only while the hold is Zoomed and a range or edge is being dragged. It runs
  // before the frame is read, so the pointer maps into the already scrolled view.
  if (s.overview_hold.tag == Hold::Zoomed && is_range_drag(s.selection_drag.kind)) {
    auto_scroll(s, f, p.x);
  }
  const std::uint64_t frame = snapped_frame(s, f, p.x);
  switch (s.selection_drag.kind) {
    case Drag::NewRange: {
      const std::uint64_t anchor = s.selection_drag.anchor_frame;
      s.source_selection = SourceRange{std::min(frame, anchor), std::max(frame, anchor)};
      break;
    }
    case Drag::StartEdge:
      if (auto& sel = s.source_selection) {
        // The start stays at least one frame before the end, which keeps the range non-empty. With
        // an end of 0 it pins to 0.
        sel->start = std::min(frame, sel->end > 0 ? sel->end - 1 : 0);
      }
      break;
    case Drag::EndEdge:
      if (auto& sel = s.source_selection) {
        // The end stays at least one frame after the start and never goes past the write position
        // f.last.
        sel->end = std::min(f.last, std::max(frame, sel->start + 1));
      }
      break;
    case Drag::DragOutCandidate: {
      const float dx = p.x - s.selection_drag.press_x;
      const float dy = p.y - s.selection_drag.press_y;
      // Once the pointer is more than 9 points from the press in any direction, the drag state is
      // cleared and the selection is handed to drag_source_selection_out. Until then nothing
      // changes.
      if (std::sqrt(dx * dx + dy * dy) > kDragOutDistance) {
        s.selection_drag = SelectionDrag{};
        drag_source_selection_out(s, snap);
      }
      break;
    }
    default:
      break;
  }
}

void font_text(ImDrawList& painter, float size, ImVec2 pos, Rgb colour, std::string_view text) {
  paint_text(painter, size, pos, im_colour(colour), text);
}

ImVec2 text_size(float size, std::string_view text) {
  ImFont* font = kovra::gui::gui_font(kovra::gui::FontFamily::Monospace, size);
  // Measures with the monospace font at the given size, with no wrapping (FLT_MAX width).
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void label_row(ImDrawList& painter, const EditorState& s, const Frame& f) {
  // The label row sits 7.5 points below the waveform area, between it and the scrollbar. Both
  // texts are centred vertically on that line.
  const float y = f.x.Max.y + 7.5f;
  const std::string_view label = s.overview_hold.holds_view() ? "SOURCE · VIEW HOLD" : "SOURCE";
  const ImVec2 ls = text_size(8.0f, label);
  font_text(painter, 8.0f, ImVec2(f.x.Min.x + 4.0f, y - ls.y * 0.5f), kCaptionGrey, label);
  constexpr std::string_view kHint = "drag select · Ctrl free · MMB pan · wheel zoom";
  const ImVec2 hs = text_size(8.0f, kHint);
  font_text(painter, 8.0f, ImVec2(f.x.Max.x - 4.0f - hs.x, y - hs.y * 0.5f), kCaptionGrey, kHint);
}

// Adapts the marker drawing callback to an ImGui draw list, turning the stroke's four channels
// into an Rgba colour.
class DrawListMarkerPainter final : public MarkerPainter {
 public:
  explicit DrawListMarkerPainter(ImDrawList& painter) : painter_(painter) {}
  void line(float x0, float y0, float x1, float y1, const MarkerStroke& stroke) override {
    painter_.AddLine(
        ImVec2(x0, y0), ImVec2(x1, y1),
        im_colour(Rgba{stroke.rgba[0], stroke.rgba[1], stroke.rgba[2], stroke.rgba[3]}),
        stroke.width);
  }

 private:
  ImDrawList& painter_;
};

bool toolbar_button(const char* label, const ImRect& rect, Rgb text, bool selected,
                    const char* tooltip) {
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::PushFont(kovra::gui::gui_font(kovra::gui::FontFamily::Monospace, 8.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(text));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
  // A selected button uses the header colour as its background. The conditional pop below keeps
  // the style stack balanced.
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_Header));
  const bool clicked = ImGui::Button(label, rect.GetSize());
  if (selected) ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // IsItemHovered refers to the button just submitted, so the tooltip follows that button's hover.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

void source_toolbar(EditorState& s, const Frame& f) {
  // The cursor is saved here and restored at the end, so placing the buttons at absolute positions
  // does not shift whatever is laid out after the strip.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  if (toolbar_button("RESET", f.reset, kCaptionGrey, false,
                     "Reset source zoom, scroll, and selection")) {
    // RESET returns to the live fit: start at the oldest held frame, live scale, following live,
    // with the hold set to that view. It also clears the selection, the preview and any drag.
    // view_ready stays false if nothing is held yet.
    s.overview_start = static_cast<double>(f.first);
    s.overview_frames_per_point = f.live_fpp();
    s.overview_view_ready = f.first < f.last;
    s.overview_follow_live = true;
    hold_view(s, true, s.overview_start, s.overview_frames_per_point);
    s.source_selection.reset();
    s.preview_range.reset();
    s.selection_drag = SelectionDrag{};
  }
  if (toolbar_button("COLOR", f.color, s.color_by_energy ? kAccent : kCaptionGrey,
                     s.color_by_energy, "Color source waveform by low / mid / high energy")) {
    s.color_by_energy = !s.color_by_energy;
  }
  ImGui::SetCursorScreenPos(cursor);
}

void paint_selection_badge(ImDrawList& painter, const Frame& f, float visible_left,
                           float visible_right, std::string_view text) {
  const ImVec2 ts = text_size(8.0f, text);
  // Half the badge width: the text plus 10 points, never wider than the waveform area.
  const float h = std::min(f.x.GetWidth(), ts.x + 10.0f) * 0.5f;
  const float centre = (visible_left + visible_right) * 0.5f;
  // The badge centres on the visible part of the selection but stays inside the strip. The inner
  // max keeps clamp's low bound from passing its high bound when the strip is narrower than the
  // badge.
  const float cx = std::clamp(centre, f.x.Min.x + h, std::max(f.x.Min.x + h, f.x.Max.x - h));
  const float v = (ts.y + 4.0f) * 0.5f;
  // The badge sits 2 points above the bottom of the waveform area and is the text height plus 4
  // points tall.
  const ImVec2 min(cx - h, f.x.Max.y - 2.0f - 2.0f * v);
  const ImVec2 max(cx + h, f.x.Max.y - 2.0f);
  painter.AddRectFilled(min, max, im_colour(kViewBackground), 2.0f);
  painter.AddRect(min, max, im_colour(kScrollThumb), 2.0f);
  font_text(painter, 8.0f, ImVec2(cx - ts.x * 0.5f, (min.y + max.y) * 0.5f - ts.y * 0.5f),
            kNearWhite, text);
}

void scrollbar(EditorState& s, const Frame& f, ImDrawList& painter) {
  const ImRect track(ImVec2(f.x.Min.x, f.x.Max.y + 15.0f), ImVec2(f.x.Max.x, f.x.Max.y + 20.0f));
  painter.AddRectFilled(track.Min, track.Max, im_colour(kScrollTrack), 3.0f);
  const double held = static_cast<double>(f.last - f.first);
  const double span = f.span(s);
  const float width = f.x.GetWidth();
  // The thumb width is the visible fraction of the held range, at least 18 points. Holding 480000
  // frames and viewing 120000 on a 400-point track gives a 100-point thumb.
  const float thumb_w = std::max(static_cast<float>(std::min(span / held, 1.0)) * width, 18.0f);
  // The scrollable range in frames, at least 1, so the division below stays defined when the whole
  // held range is visible.
  const double range =
      std::max(std::max(static_cast<double>(f.last) - span, static_cast<double>(f.first)) -
                   static_cast<double>(f.first),
               1.0);
  const double pos =
      std::clamp((s.overview_start - static_cast<double>(f.first)) / range, 0.0, 1.0);
  const float thumb_left = f.x.Min.x + (width - thumb_w) * static_cast<float>(pos);
  painter.AddRectFilled(ImVec2(thumb_left, track.Min.y), ImVec2(thumb_left + thumb_w, track.Max.y),
                        im_colour(kScrollThumb), 3.0f);
  const PointerResponse r = sense_click_drag("source_scrollbar", track);
  if (r.dragged && r.drag_delta.x != 0.0f) {
    returning_becomes_live(s);
    // Dragging moves the view in proportion to the whole held range. On a 400-point track holding
    // 480000 frames, 10 points of drag moves the start 12000 frames.
    s.overview_start += static_cast<double>(r.drag_delta.x) / f.w * held;
    s.overview_start = clamp_finite(s.overview_start, static_cast<double>(f.first),
                                    static_cast<double>(f.last) - span);
    hold_moved_view(s);
  }
}

bool spectral_matches(const FrameSnapshot& snap) {
  const SpectralStore* store = snap.spectral.get();
  // The spectral store is used only if it was computed for this same ring (same generation,
  // channel count and capacity) at the same sample rate. Otherwise colouring falls back to plain.
  return store != nullptr && snap.ring && store->generation == snap.ring->generation() &&
         store->channels == snap.ring->channels() && store->capacity == snap.ring->capacity() &&
         store->sample_rate == snap.sample_rate;
}

bool any_button_pressed_inside(const ImRect& rect) {
  const ImGuiIO& io = ImGui::GetIO();
  for (int b = 0; b < 3; ++b) {
    // Checks the left, right and middle buttons. A button counts if it is held down and was first
    // pressed inside rect, so a drag that has left the strip still counts.
    if (io.MouseDown[b] && rect.Contains(io.MouseClickedPos[b])) return true;
  }
  return false;
}

}  // namespace

double fit_frames_per_point(std::uint64_t span, double wanted, float width) {
  // The coarsest scale is the one that fits the whole span across the width, never below
  // kMinFramesPerPoint, and the wanted scale is clamped between the two. A span of 96000 over 400
  // points allows at most 240 frames per point.
  const double most = std::max(
      static_cast<double>(span) / std::max(static_cast<double>(width), 1.0), kMinFramesPerPoint);
  return clamp_finite(wanted, kMinFramesPerPoint, most);
}

void clamp_view_start(double& start, std::uint64_t first, std::uint64_t last,
                      double frames_per_point, float width) {
  // The latest start leaves one full width of frames, at this scale, before last. With last
  // 100000, 400 points and 100 frames per point, the limit is 60000.
  const double limit =
      static_cast<double>(last) - std::max(static_cast<double>(width), 1.0) * frames_per_point;
  start = clamp_finite(start, static_cast<double>(first), limit);
}

std::string format_selection_length(std::uint64_t start, std::uint64_t end,
                                    std::uint32_t sample_rate, const FrameSnapshot& tempo,
                                    const MarkerList& markers) {
  // A reversed or empty range counts as zero length.
  const std::uint64_t length = end > start ? end - start : 0;
  const std::string time = format_clip_duration(length, sample_rate);
  std::optional<std::string> musical;
  // When bars_cover_range gives a bar count, it is worded musically if the grid is valid.
  // Otherwise, or if that gives nothing, it is printed as bars: whole counts within 0.005 as "1
  // BAR" or "N BARS", anything else with two decimals.
  if (const auto bars = bars_cover_range(markers, start, end)) {
    if (tempo.musical_valid) musical = format_musical_length(*bars, tempo.numerator);
    if (!musical) {
      const double k = std::round(*bars);
      if (std::fabs(*bars - k) < 0.005) {
        musical = k == 1.0 ? std::string("1 BAR")
                           : std::to_string(kovra::saturate_cast<std::int64_t>(k)) + " BARS";
      } else {
        char text[48];
        std::snprintf(text, sizeof text, "%.2f BARS", *bars);
        musical = text;
      }
    }
  } else if (tempo.musical_valid && sample_rate != 0 && any_beat_or_bar_in(markers, start, end)) {
    // When bars do not cover the range but beat or bar markers lie inside it and the grid is
    // valid, the length comes from tempo, with frames per beat = rate * 60 / bpm * 4 /
    // denominator. At 48000 Hz, 120 BPM in 4/4, a beat is 24000 frames, so 192000 frames is 8
    // beats, or 2 bars.
    const double beat_frames = sample_rate * 60.0 / tempo.tempo_bpm * 4.0 / tempo.denominator;
    musical = format_musical_length(static_cast<double>(length) / beat_frames / tempo.numerator,
                                    tempo.numerator);
  }
  if (!musical) return time;
  std::string upper = *musical;
  // Upper-cases byte by byte. The unsigned char cast keeps toupper defined for bytes above 127,
  // such as those in multibyte characters.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper + " · " + time;
}

void source_overview(EditorState& s, const FrameSnapshot& snap) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  // A strip with no width draws nothing and reserves no layout space.
  if (avail <= 0.0f) return;
  Frame f;
  // v is the whole strip. x is the waveform area, inset 5 points at the top and sides and 21 at
  // the bottom to leave room for the label row and the scrollbar.
  f.v = ImRect(origin, ImVec2(origin.x + avail, origin.y + kOverviewStripHeight));
  f.x = ImRect(ImVec2(f.v.Min.x + 5.0f, f.v.Min.y + 5.0f),
               ImVec2(f.v.Max.x - 5.0f, f.v.Max.y - 21.0f));
  // w is the waveform width as a double, at least 1, so it can be divided by.
  f.w = std::max(static_cast<double>(f.x.GetWidth()), 1.0);
  // toolbar covers both buttons and is used to keep waveform input off them. reset and color split
  // it with a 4-point gap.
  f.toolbar = ImRect(ImVec2(f.x.Max.x - 100.0f, f.x.Min.y + 1.0f),
                     ImVec2(f.x.Max.x - 4.0f, f.x.Min.y + 16.0f));
  f.reset = ImRect(ImVec2(f.x.Max.x - 100.0f, f.x.Min.y + 1.0f),
                   ImVec2(f.x.Max.x - 54.0f, f.x.Min.y + 16.0f));
  f.color = ImRect(ImVec2(f.x.Max.x - 50.0f, f.x.Min.y + 1.0f),
                   ImVec2(f.x.Max.x - 4.0f, f.x.Min.y + 16.0f));
  // The held range is [held_start, write_position]. first == last means nothing has been recorded
  // yet.
  f.last = snap.write_position;
  f.first = snap.held_start;
  f.now = ImGui::GetTime();
  // Reserves the strip's space in the layout up front; everything after this is placed at absolute
  // positions.
  ImGui::ItemSize(f.v);
  // Cleared every frame and set again only once the waveform is painted, so it stays empty after
  // the early return.
  s.overview_painted.reset();

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.PushClipRect(f.v.Min, f.v.Max, true);
  painter.AddRectFilled(f.v.Min, f.v.Max, im_colour(kViewBackground), 4.0f);
  painter.AddRect(f.v.Min, f.v.Max, im_colour(kOutline), 4.0f);

  // 2. First fit.
  if (f.first < f.last && !s.overview_view_ready && s.overview_follow_live) {
    s.overview_start = static_cast<double>(f.first);
    s.overview_frames_per_point = f.live_fpp();
    s.overview_view_ready = true;
  }
  // 3, 4. Hold and animations.
  update_hold(s, f, pointer_in_rect(f.v).has_value() || any_button_pressed_inside(f.v));
  animate_hold(s, f);
  // 5. Label row.
  label_row(painter, s, f);

  // 6. Nothing recorded yet.
  if (f.first >= f.last || !snap.ring) {
    constexpr std::string_view kRecording = "recording…";
    const ImVec2 ts = text_size(10.0f, kRecording);
    font_text(painter, 10.0f,
              ImVec2(f.x.GetCenter().x - ts.x * 0.5f, f.x.GetCenter().y - ts.y * 0.5f),
              kCaptionGrey, kRecording);
    painter.PopClipRect();
    source_toolbar(s, f);
    return;
  }
  // 7. Markers.
  if (snap.markers) sync_markers(s.markers, *snap.markers);
  // 8. Live fit, or the scale kept within what is held.
  if (s.overview_hold.tag == Hold::Live && s.overview_follow_live) {
    s.overview_start = static_cast<double>(f.first);
    s.overview_frames_per_point = f.live_fpp();
    s.overview_view_ready = true;
  } else {
    s.overview_frames_per_point =
        clamp_finite(s.overview_frames_per_point, kMinFramesPerPoint, f.live_fpp());
  }

  // 9. Wheel.
  const ImGuiIO& io = ImGui::GetIO();
  const double dy = static_cast<double>(io.MouseWheel * kovra::gui::kPointsPerWheelLine);
  if (dy != 0.0) {
    const auto p = pointer_in_rect(f.x);
    const bool button_down_inside = any_button_pressed_inside(f.v);
    const Hold tag = s.overview_hold.tag;
    // The wheel acts only over the waveform and off the toolbar, and only when no button is held
    // inside the strip or the hold is Held, Returning or Live.
    if (p && !f.in_toolbar(*p) &&
        (!button_down_inside || tag == Hold::Held || tag == Hold::Returning || tag == Hold::Live)) {
      returning_becomes_live(s);
      const double old = s.overview_frames_per_point;
      if (io.KeyShift) {
        // Shift scrolls instead of zooming, moving the start by half the current frames per point
        // for each wheel point.
        s.overview_start += old * dy * 0.5;
      } else {
        // A positive wheel value lowers frames per point, which zooms in. Every 50 wheel points
        // changes the scale by a factor of 1.2.
        const double next =
            fit_frames_per_point(f.last - f.first, old * std::pow(1.2, -dy / 50.0), f.x.GetWidth());
        s.overview_frames_per_point = next;
        // Moving the start by the pointer's offset times the change in scale keeps the frame under
        // the pointer fixed. At 100 points in, going from 120 to 100 frames per point moves the
        // start 2000 frames.
        s.overview_start += static_cast<double>(p->x - f.x.Min.x) * (old - next);
      }
      clamp_view_start(s.overview_start, f.first, f.last, s.overview_frames_per_point,
                       f.x.GetWidth());
      hold_moved_view(s);
    }
  }
  // 10. Start limit.
  {
    const double span = f.span(s);
    // outside means no held frame would be visible in the view.
    const bool outside = s.overview_start >= static_cast<double>(f.last) ||
                         static_cast<double>(f.first) >= s.overview_start + span;
    // A held view is left where it is, unless it would show nothing that is held.
    if (!s.overview_hold.holds_view() || outside) {
      s.overview_start = clamp_finite(s.overview_start, static_cast<double>(f.first),
                                      static_cast<double>(f.last) - span);
    }
  }

  // 11. Waveform.
  const WaveformView view{f.x.Min.x, f.x.Min.y,        f.x.Max.x,
                          f.x.Max.y, s.overview_start, s.overview_frames_per_point};
  paint_waveform_guides(painter, view, snap.sample_rate, static_cast<double>(f.last), kCaptionGrey);
  // Energy colouring needs the option switched on and a spectral result that matches this ring.
  // Otherwise the plain waveform is drawn.
  const bool spectral = s.color_by_energy && spectral_matches(snap);
  // The column cache is refreshed for this view and held range. Both the base pass and the
  // highlight pass paint from it.
  update_ring_column_cache(s.overview_waveform, view, *snap.ring,
                           spectral ? snap.spectral.get() : nullptr, f.first, f.last);
  paint_spectral_waveform(painter, rect_of(view), s.overview_waveform, kWaveform,
                          spectral ? SpectralMode{0} : kSpectralOff);
  s.overview_painted = view;

  // 12. Selection.
  std::optional<std::string> badge;
  float visible_left = 0.0f;
  float visible_right = 0.0f;
  if (s.source_selection) {
    const float sx = f.x_of(s, static_cast<double>(s.source_selection->start));
    const float ex = f.x_of(s, static_cast<double>(s.source_selection->end));
    visible_left = std::max(f.x.Min.x, sx);
    visible_right = std::min(f.x.Max.x, ex);
    // Only a selection that is at least partly on screen is drawn and gets a badge.
    if (visible_right >= visible_left) {
      const ImVec2 min(visible_left, f.x.Min.y);
      const ImVec2 max(visible_right, f.x.Max.y);
      // The highlight pass repaints the same columns in the bright colour. It is clipped to the
      // selection plus one point, so the column at the right edge is included.
      painter.PushClipRect(min, ImVec2(max.x + 1.0f, max.y), true);
      paint_spectral_waveform(painter, rect_of(view), s.overview_waveform, kWaveformHighlight,
                              spectral ? SpectralMode{1} : kSpectralOff);
      painter.PopClipRect();
      painter.AddRectFilled(min, max, IM_COL32(kAccent[0], kAccent[1], kAccent[2], 22), 1.0f);
      painter.AddRect(min, max, im_colour(kAccent), 1.0f);
      // Handles are drawn only for edges that are on screen, so a partly visible selection shows
      // one handle or none.
      for (const float hx : {sx, ex}) {
        if (hx >= f.x.Min.x && hx <= f.x.Max.x) {
          const float cy = f.x.GetCenter().y;
          painter.AddRectFilled(ImVec2(hx - 2.0f, cy - 9.0f), ImVec2(hx + 2.0f, cy + 9.0f),
                                im_colour(kAccent), 1.0f);
        }
      }
      badge = format_selection_length(s.source_selection->start, s.source_selection->end,
                                      snap.sample_rate, snap, s.markers);
    }
  }
  // 13. Markers.
  {
    DrawListMarkerPainter marker_painter(painter);
    const MarkerView mv{f.x.Min.x, s.overview_start, s.overview_frames_per_point};
    const MarkerRect clip{f.x.Min.x, f.x.Min.y, f.x.Max.x, f.x.Max.y};
    // Beat lines appear only when zoomed in. Bar and transport-start markers are always drawn.
    if (f.zoomed_in(s)) {
      draw_markers(s.markers, f.first, f.last, MarkerKind::Beat, mv, clip, marker_painter);
    }
    draw_markers(s.markers, f.first, f.last, MarkerKind::Bar, mv, clip, marker_painter);
    draw_markers(s.markers, f.first, f.last, MarkerKind::TransportStart, mv, clip, marker_painter);
  }
  // 14. Write position.
  {
    const float wx = f.x_of(s, static_cast<double>(f.last));
    if (wx >= f.x.Min.x && wx <= f.x.Max.x) {
      // The write line turns amber while the recorder is paused.
      painter.AddLine(ImVec2(wx, f.x.Min.y), ImVec2(wx, f.x.Max.y),
                      im_colour(snap.paused ? kAmber : kAccent), 1.5f);
    }
  }
  // 15. Badge.
  if (badge) paint_selection_badge(painter, f, visible_left, visible_right, *badge);

  // 16. Interaction over the waveform; the toolbar keeps its own input.
  const auto pointer = pointer_in_rect(f.x);
  const bool over_toolbar = pointer && f.in_toolbar(*pointer);
  ImRect sensed = f.x;
  sensed.ClipWith(f.v);
  // Over the toolbar the waveform does not even take the hover, so the buttons get it.
  PointerResponse r;
  // Over the toolbar the waveform is still sensed while it owns the active item, so a drag that
  // began on the waveform keeps working as the pointer crosses the buttons.
  if (!over_toolbar || ImGui::GetActiveID() == ImGui::GetID("source_browser")) {
    r = sense_click_drag("source_browser", sensed);
  }
  // 17. Middle-button pan.
  if (f.zoomed_in(s) && pointer && !over_toolbar && r.dragged &&
      r.button == ImGuiMouseButton_Middle && ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
    returning_becomes_live(s);
    s.overview_start -= static_cast<double>(r.drag_delta.x) * s.overview_frames_per_point;
    clamp_view_start(s.overview_start, f.first, f.last, s.overview_frames_per_point,
                     f.x.GetWidth());
    hold_moved_view(s);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  const bool primary = r.button == ImGuiMouseButton_Left;
  if (r.double_clicked && !over_toolbar) {
    // 18. Double click: select everything visible.
    returning_becomes_live(s);
    // Selects the visible held frames, rounded outward to whole frames. An empty result clears the
    // selection.
    const double lo = std::floor(std::max(s.overview_start, static_cast<double>(f.first)));
    const double hi =
        std::ceil(std::min(s.overview_start + f.span(s), static_cast<double>(f.last)));
    const std::uint64_t a = to_frame(lo, f.first, f.last);
    const std::uint64_t b = to_frame(hi, f.first, f.last);
    if (a < b) {
      s.source_selection = SourceRange{a, b};
    } else {
      s.source_selection.reset();
    }
  } else {
    // 19. Drag start: decided where the button went down.
    if (r.drag_started && primary && !f.in_toolbar(r.press_pos)) {
      start_selection_drag(s, f, snap, r.press_pos);
    }
    // 20. Drag update.
    const ImVec2 p = io.MousePos;
    // Uses the live mouse position, and skips the update while that position is invalid.
    if (r.dragged && primary && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
        ImGui::IsMousePosValid(&p) && s.selection_drag.kind != Drag::Idle) {
      continue_selection_drag(s, f, snap, p);
    }
    // 21. Drag end.
    if (r.drag_stopped && primary && s.selection_drag.kind != Drag::Idle &&
        static_cast<std::uint32_t>(s.selection_drag.kind) <= 4) {
      finish_drag(s, snap);
    }
    // 22. Single click: clears the selection unless it lands inside it.
    if (r.clicked && pointer && !over_toolbar && s.source_selection) {
      const float sx = f.x_of(s, static_cast<double>(s.source_selection->start));
      const float ex = f.x_of(s, static_cast<double>(s.source_selection->end));
      if (!(sx <= pointer->x && pointer->x <= ex)) s.source_selection.reset();
    }
    // 23. Late release while zooming.
    const Hold tag = s.overview_hold.tag;
    // A range or edge drag still open during a zoom hold is finished as soon as the left button is
    // up, even without a drag_stopped from the sensed item.
    if ((tag == Hold::ZoomingIn || tag == Hold::Zoomed) &&
        !ImGui::IsMouseDown(ImGuiMouseButton_Left) && is_range_drag(s.selection_drag.kind)) {
      finish_drag(s, snap);
    }
  }
  // 24. Edge cursor.
  if (!(r.dragged && r.button == ImGuiMouseButton_Middle) && pointer && s.source_selection) {
    const float sx = f.x_of(s, static_cast<double>(s.source_selection->start));
    const float ex = f.x_of(s, static_cast<double>(s.source_selection->end));
    if (std::fabs(pointer->x - sx) <= kEdgePickDistance ||
        std::fabs(pointer->x - ex) <= kEdgePickDistance) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
  }
  // 25. Scrollbar.
  if (f.zoomed_in(s)) scrollbar(s, f, painter);
  // The strip clip is popped before the toolbar, as in the early return.
  painter.PopClipRect();
  // 26. Toolbar.
  source_toolbar(s, f);
}

void action_edit_source_selection(EditorState& s, const kovra::HostCallbacks* host,
                                  const FrameSnapshot& snap) {
  // A clip a running import or load is about to install would replace this one at once.
  if (refuse_clip_edit_while_busy(s)) return;
  if (s.source_selection && snap.ring) {
    // Renders from the ring as it stands now. A selection whose frames have aged out renders empty
    // and falls through to the error.
    ClipBuffer clip = render_ring_range(*snap.ring, snap.write_position, s.source_selection->start,
                                        s.source_selection->end, snap.sample_rate);
    if (clip.frames > 0) {
      // Audition is stopped before the clip is replaced.
      stop_audition(s, host);
      const std::string duration = format_clip_duration(clip.frames, clip.sample_rate);
      install_clip(s, std::move(clip));
      set_status(s, "editing " + duration);
      return;
    }
  }
  set_status_error(s, "source selection is empty or aged out");
}

void source_action_buttons(EditorState& s, const kovra::HostCallbacks* host,
                           const FrameSnapshot& snap) {
  const bool has_selection = s.source_selection.has_value();
  // When the loaded clip came from exactly this selection, the button reads RELOAD instead of
  // EDIT. Either way it runs the same action.
  const bool reload = s.clip && has_selection &&
                      s.clip->source_start == s.source_selection->start &&
                      s.clip->source_end == s.source_selection->end;
  const char* label = reload ? "RELOAD SOURCE  ↓" : "EDIT SELECTION  ↓";
  ImGui::PushFont(kovra::gui::gui_font(kovra::gui::FontFamily::Monospace, 9.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(has_selection ? kAccent : kCaptionGrey));
  // Disabled when there is no selection; AllowWhenDisabled below still lets the tooltip show.
  ImGui::BeginDisabled(!has_selection);
  const ImVec2 label_size = ImGui::CalcTextSize(label);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // At least 148 points wide and wide enough for the label plus padding. It is measured after the
  // font push, so it uses the 9-point font.
  const ImVec2 size(std::max(148.0f, label_size.x + 2.0f * padding.x), 18.0f);
  const bool clicked = ImGui::Button(label, size);
  ImGui::EndDisabled();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("Copy the selected source range into the editor below");
  }
  if (clicked) action_edit_source_selection(s, host, snap);
}

}  // namespace quorvane

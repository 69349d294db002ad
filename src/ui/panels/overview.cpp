/*
 * Draws the source overview strip: the ring's waveform from the oldest held frame to the write
 * position, with selection, markers, write line, scrollbar and a RESET/COLOR toolbar, plus the
 * button that copies the selection into the clip editor. source_overview runs each frame: it lays
 * out an OverviewFrame, updates the view hold, then bounds the scale, applies the wheel and bounds
 * the start before painting. Pointer input and the scrollbar come after painting, so their changes
 * show next frame. The view (overview_start in frames, overview_frames_per_point) lives in
 * EditorState and is shared with the hold and input helpers.
 */
#include "src/ui/panels/overview.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "platform/numeric.hpp"
#include "src/dsp/render.hpp"
#include "src/musical_grid.hpp"
#include "src/ui/actions/audition_controls.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/panels/overview_hold.hpp"
#include "src/ui/panels/overview_input.hpp"
#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/pointer_response.hpp"
#include "src/ui/widgets/rulers.hpp"
#include "src/ui/widgets/waveform_paint.hpp"

namespace quorvane {

namespace {

using Hold = OverviewHold::Tag;

// Base waveform colour; the highlight colour below repaints the same columns inside the
// selection's clip rectangle.
constexpr Rgb kWaveform{72, 96, 110};
constexpr Rgb kWaveformHighlight{150, 220, 232};

void font_text(ImDrawList& painter, float size, ImVec2 pos, Rgb colour, std::string_view text) {
  paint_text(painter, size, pos, im_colour(colour), text);
}

void label_row(ImDrawList& painter, const EditorState& state, const OverviewFrame& frame) {
  const float y = frame.wave.Max.y + 7.5f;
  const std::string_view label = state.overview_hold.holds_view() ? "SOURCE · VIEW HOLD" : "SOURCE";
  const ImVec2 ls = text_extent(8.0f, label);
  font_text(painter, 8.0f, ImVec2(frame.wave.Min.x + 4.0f, y - ls.y * 0.5f), kCaptionGrey, label);
  constexpr std::string_view kHint = "drag select · Ctrl free · MMB pan · wheel zoom";
  const ImVec2 hs = text_extent(8.0f, kHint);
  font_text(painter, 8.0f, ImVec2(frame.wave.Max.x - 4.0f - hs.x, y - hs.y * 0.5f), kCaptionGrey,
            kHint);
}

// Adapts the marker drawing interface to an ImGui draw list, turning each stroke's four colour
// bytes into an Rgba.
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

// Draws an 8-pt monospace button that fills rect exactly (zero frame padding), tinted with the
// header colour while selected; each push is popped before returning, so the style stack stays
// balanced.
bool toolbar_button(const char* label, const ImRect& rect, Rgb text, bool selected,
                    const char* tooltip) {
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::PushFont(kovra::gui::gui_font(kovra::gui::FontFamily::Monospace, 8.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(text));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_Header));
  const bool clicked = ImGui::Button(label, rect.GetSize());
  if (selected) ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // The tooltip goes through "%s" so its text is never read as a format string.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

void source_toolbar(EditorState& state, const OverviewFrame& frame) {
  // The buttons move the ImGui cursor, so it is saved here and restored at the end to leave the
  // layout where the strip left it.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  if (toolbar_button("RESET", frame.reset, kCaptionGrey, false,
                     "Reset source zoom, scroll, and selection")) {
    // RESET shows the whole held range, resumes following the recording, and clears selection,
    // preview and any drag in progress.
    state.overview_start = static_cast<double>(frame.first);
    state.overview_frames_per_point = frame.live_fpp();
    // view_ready stays false while nothing is held, so source_overview still shows the live view
    // once the first audio arrives.
    state.overview_view_ready = frame.first < frame.last;
    state.overview_follow_live = true;
    hold_view(state, true, state.overview_start, state.overview_frames_per_point);
    state.source_selection.reset();
    state.preview_range.reset();
    state.selection_drag = SelectionDrag{};
  }
  if (toolbar_button("COLOR", frame.color, state.color_by_energy ? kAccent : kCaptionGrey,
                     state.color_by_energy, "Color source waveform by low / mid / high energy")) {
    state.color_by_energy = !state.color_by_energy;
  }
  ImGui::SetCursorScreenPos(cursor);
}

void paint_selection_badge(ImDrawList& painter, const OverviewFrame& frame, float visible_left,
                           float visible_right, std::string_view text) {
  const ImVec2 ts = text_extent(8.0f, text);
  const float h = std::min(frame.wave.GetWidth(), ts.x + 10.0f) * 0.5f;
  const float centre = (visible_left + visible_right) * 0.5f;
  // h is half the badge width, capped at half the waveform width; the centre is clamped to keep
  // the badge inside the waveform, and the inner max keeps the bounds ordered. E.g. waveform
  // 100..400, text 50 wide: h = 30, and a centre of 390 moves to 370.
  const float cx = std::clamp(centre, frame.wave.Min.x + h,
                              std::max(frame.wave.Min.x + h, frame.wave.Max.x - h));
  // v is half the badge height (text plus 4 px); the badge's bottom sits 2 px above the waveform's
  // bottom.
  const float v = (ts.y + 4.0f) * 0.5f;
  const ImVec2 min(cx - h, frame.wave.Max.y - 2.0f - 2.0f * v);
  const ImVec2 max(cx + h, frame.wave.Max.y - 2.0f);
  painter.AddRectFilled(min, max, im_colour(kViewBackground), 2.0f);
  painter.AddRect(min, max, im_colour(kScrollThumb), 2.0f);
  font_text(painter, 8.0f, ImVec2(cx - ts.x * 0.5f, (min.y + max.y) * 0.5f - ts.y * 0.5f),
            kNearWhite, text);
}

void scrollbar(EditorState& state, const OverviewFrame& frame, ImDrawList& painter) {
  // A 5-px track 15 px below the waveform, inside the caption band.
  const ImRect track(ImVec2(frame.wave.Min.x, frame.wave.Max.y + 15.0f),
                     ImVec2(frame.wave.Max.x, frame.wave.Max.y + 20.0f));
  painter.AddRectFilled(track.Min, track.Max, im_colour(kScrollTrack), 3.0f);
  const double held = static_cast<double>(frame.last - frame.first);
  const double span = frame.span(state);
  const float width = frame.wave.GetWidth();
  // The thumb shows the visible share of the held frames, at least 18 px; e.g. 120000 of 480000
  // frames on a 400-px waveform gives 100 px.
  const float thumb_w = std::max(static_cast<float>(std::min(span / held, 1.0)) * width, 18.0f);
  // range is how far the start can travel past first, at least 1 so pos stays finite when the
  // whole held range fits in view.
  const double range =
      std::max(std::max(static_cast<double>(frame.last) - span, static_cast<double>(frame.first)) -
                   static_cast<double>(frame.first),
               1.0);
  const double pos =
      std::clamp((state.overview_start - static_cast<double>(frame.first)) / range, 0.0, 1.0);
  const float thumb_left = frame.wave.Min.x + (width - thumb_w) * static_cast<float>(pos);
  painter.AddRectFilled(ImVec2(thumb_left, track.Min.y), ImVec2(thumb_left + thumb_w, track.Max.y),
                        im_colour(kScrollThumb), 3.0f);
  const PointerResponse response = sense_click_drag("source_scrollbar", track);
  if (response.dragged && response.drag_delta.x != 0.0f) {
    returning_becomes_live(state);
    // Pixels become frames at the scale of the whole held range, since the track stands for all of
    // it; e.g. 10 px on a 400-px waveform over 480000 held frames moves the start by 12000.
    state.overview_start += static_cast<double>(response.drag_delta.x) / frame.wave_width * held;
    state.overview_start = clamp_finite(state.overview_start, static_cast<double>(frame.first),
                                        static_cast<double>(frame.last) - span);
    hold_moved_view(state);
  }
}

// Band-energy colour is used only when the spectral store describes this ring: generation, channel
// count, capacity and sample rate must all agree, else the waveform is painted plain.
bool spectral_matches(const FrameSnapshot& snapshot) {
  const SpectralStore* store = snapshot.spectral.get();
  return store != nullptr && snapshot.ring && store->generation == snapshot.ring->generation() &&
         store->channels == snapshot.ring->channels() &&
         store->capacity == snapshot.ring->capacity() && store->sample_rate == snapshot.sample_rate;
}

// The strip's rectangles for this frame; none when the panel has no width.
std::optional<OverviewFrame> lay_out_overview(const FrameSnapshot& snapshot) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail <= 0.0f) return std::nullopt;
  OverviewFrame frame;
  frame.strip = ImRect(origin, ImVec2(origin.x + avail, origin.y + kOverviewStripHeight));
  // The waveform is inset 5 px at the top and sides and 21 px at the bottom, leaving room for the
  // caption row and scrollbar.
  frame.wave = ImRect(ImVec2(frame.strip.Min.x + 5.0f, frame.strip.Min.y + 5.0f),
                      ImVec2(frame.strip.Max.x - 5.0f, frame.strip.Max.y - 21.0f));
  // Kept at least 1 so frame-per-pixel divisions stay finite.
  frame.wave_width = std::max(static_cast<double>(frame.wave.GetWidth()), 1.0);
  // A 96 x 15 box at the waveform's top right, split into RESET and COLOR, 46 px each with a 4-px
  // gap.
  frame.toolbar = ImRect(ImVec2(frame.wave.Max.x - 100.0f, frame.wave.Min.y + 1.0f),
                         ImVec2(frame.wave.Max.x - 4.0f, frame.wave.Min.y + 16.0f));
  frame.reset = ImRect(ImVec2(frame.wave.Max.x - 100.0f, frame.wave.Min.y + 1.0f),
                       ImVec2(frame.wave.Max.x - 54.0f, frame.wave.Min.y + 16.0f));
  frame.color = ImRect(ImVec2(frame.wave.Max.x - 50.0f, frame.wave.Min.y + 1.0f),
                       ImVec2(frame.wave.Max.x - 4.0f, frame.wave.Min.y + 16.0f));
  // last is the write position and first the oldest held frame; first < last means some audio is
  // held.
  frame.last = snapshot.write_position;
  frame.first = snapshot.held_start;
  frame.now = ImGui::GetTime();
  return frame;
}

// The whole held recording across the waveform.
void show_live_view(EditorState& state, const OverviewFrame& frame) {
  state.overview_start = static_cast<double>(frame.first);
  state.overview_frames_per_point = frame.live_fpp();
  state.overview_view_ready = true;
}

// Following the recording, the view shows all of it; otherwise its scale stays within what is
// held.
void follow_or_bound_scale(EditorState& state, const OverviewFrame& frame) {
  if (state.overview_hold.tag == Hold::Live && state.overview_follow_live) {
    show_live_view(state, frame);
  } else {
    state.overview_frames_per_point =
        clamp_finite(state.overview_frames_per_point, kMinFramesPerPoint, frame.live_fpp());
  }
}

// A held view may lie partly outside what is held (the recording moves on under it); any other,
// or one that shows nothing held at all, starts within it.
void limit_view_start(EditorState& state, const OverviewFrame& frame) {
  const double span = frame.span(state);
  // The view shows nothing held when it starts at or past the write position or ends at or before
  // the first held frame.
  const bool outside = state.overview_start >= static_cast<double>(frame.last) ||
                       static_cast<double>(frame.first) >= state.overview_start + span;
  if (!state.overview_hold.holds_view() || outside) {
    state.overview_start = clamp_finite(state.overview_start, static_cast<double>(frame.first),
                                        static_cast<double>(frame.last) - span);
  }
}

void paint_recording_hint(ImDrawList& painter, const OverviewFrame& frame) {
  constexpr std::string_view kRecording = "recording…";
  const ImVec2 ts = text_extent(10.0f, kRecording);
  font_text(painter, 10.0f,
            ImVec2(frame.wave.GetCenter().x - ts.x * 0.5f, frame.wave.GetCenter().y - ts.y * 0.5f),
            kCaptionGrey, kRecording);
}

// The time guides and the waveform, coloured by band energy when asked and the spectral store
// matches the ring.
WaveformView paint_source_waveform(ImDrawList& painter, EditorState& state,
                                   const OverviewFrame& frame, const FrameSnapshot& snapshot,
                                   bool spectral) {
  const WaveformView view{frame.wave.Min.x, frame.wave.Min.y,     frame.wave.Max.x,
                          frame.wave.Max.y, state.overview_start, state.overview_frames_per_point};
  paint_waveform_guides(painter, view, snapshot.sample_rate, static_cast<double>(frame.last),
                        kCaptionGrey);
  // The column cache is brought up to this view before painting; the spectral store is passed only
  // when it matched the ring.
  update_ring_column_cache(state.overview_waveform, view, *snapshot.ring,
                           spectral ? snapshot.spectral.get() : nullptr, frame.first, frame.last);
  paint_spectral_waveform(painter, rect_of(view), state.overview_waveform, kWaveform,
                          spectral ? SpectralMode{0} : kSpectralOff);
  return view;
}

// The selection's length badge and the part of the waveform it sits over.
struct SelectionBadge {
  std::string text;
  float visible_left = 0.0f;
  float visible_right = 0.0f;
};

// The visible part of the selection: its waveform highlighted, a tinted box, a grip on each edge
// in view. Returns the badge to paint once the markers are drawn.
std::optional<SelectionBadge> paint_source_selection(ImDrawList& painter, const EditorState& state,
                                                     const OverviewFrame& frame,
                                                     const FrameSnapshot& snapshot,
                                                     const WaveformView& view, bool spectral) {
  if (!state.source_selection) return std::nullopt;
  const float sx = frame.x_of(state, static_cast<double>(state.source_selection->start));
  const float ex = frame.x_of(state, static_cast<double>(state.source_selection->end));
  const float visible_left = std::max(frame.wave.Min.x, sx);
  const float visible_right = std::min(frame.wave.Max.x, ex);
  // sx..ex cut to the waveform's extent; a selection wholly off one side leaves right below left,
  // and nothing is painted.
  if (visible_right < visible_left) return std::nullopt;
  const ImVec2 min(visible_left, frame.wave.Min.y);
  const ImVec2 max(visible_right, frame.wave.Max.y);
  // The waveform is painted again in the highlight colour under a clip of the visible part,
  // widened by one pixel on the right, so only the selected columns change colour.
  painter.PushClipRect(min, ImVec2(max.x + 1.0f, max.y), true);
  paint_spectral_waveform(painter, rect_of(view), state.overview_waveform, kWaveformHighlight,
                          spectral ? SpectralMode{1} : kSpectralOff);
  painter.PopClipRect();
  // A faint accent fill (alpha 22 of 255) under a solid accent outline.
  painter.AddRectFilled(min, max, IM_COL32(kAccent[0], kAccent[1], kAccent[2], 22), 1.0f);
  painter.AddRect(min, max, im_colour(kAccent), 1.0f);
  // Grips are 4 x 18 px bars centred vertically, drawn only for edges inside the waveform, so a
  // selection running out of view has no grip on that side.
  for (const float hx : {sx, ex}) {
    if (hx >= frame.wave.Min.x && hx <= frame.wave.Max.x) {
      const float cy = frame.wave.GetCenter().y;
      painter.AddRectFilled(ImVec2(hx - 2.0f, cy - 9.0f), ImVec2(hx + 2.0f, cy + 9.0f),
                            im_colour(kAccent), 1.0f);
    }
  }
  // The badge text is made now, but the caller paints it after the markers and write line so it
  // stays on top of them.
  return SelectionBadge{
      format_selection_length(state.source_selection->start, state.source_selection->end,
                              snapshot.sample_rate, snapshot, state.markers),
      visible_left, visible_right};
}

// Bars and transport starts always; beats only once zoomed in.
void paint_overview_markers(ImDrawList& painter, const EditorState& state,
                            const OverviewFrame& frame) {
  DrawListMarkerPainter marker_painter(painter);
  const MarkerView mv{frame.wave.Min.x, state.overview_start, state.overview_frames_per_point};
  const MarkerRect clip{frame.wave.Min.x, frame.wave.Min.y, frame.wave.Max.x, frame.wave.Max.y};
  // Beats go down first, then bars and transport starts are drawn over them.
  if (frame.zoomed_in(state)) {
    draw_markers(state.markers, frame.first, frame.last, MarkerKind::Beat, mv, clip,
                 marker_painter);
  }
  draw_markers(state.markers, frame.first, frame.last, MarkerKind::Bar, mv, clip, marker_painter);
  draw_markers(state.markers, frame.first, frame.last, MarkerKind::TransportStart, mv, clip,
               marker_painter);
}

// The write position's line, amber while recording is paused.
void paint_write_position(ImDrawList& painter, const EditorState& state, const OverviewFrame& frame,
                          bool paused) {
  const float wx = frame.x_of(state, static_cast<double>(frame.last));
  if (wx >= frame.wave.Min.x && wx <= frame.wave.Max.x) {
    painter.AddLine(ImVec2(wx, frame.wave.Min.y), ImVec2(wx, frame.wave.Max.y),
                    im_colour(paused ? kAmber : kAccent), 1.5f);
  }
}

}  // namespace

// The largest scale fits the whole span across the width (width at least 1), the smallest is
// kMinFramesPerPoint, which also wins when the span is shorter than the width. E.g. 480000 frames
// over 400 px caps the scale at 1200 frames per point.
double fit_frames_per_point(std::uint64_t span, double wanted, float width) {
  const double most = std::max(
      static_cast<double>(span) / std::max(static_cast<double>(width), 1.0), kMinFramesPerPoint);
  return clamp_finite(wanted, kMinFramesPerPoint, most);
}

void clamp_view_start(double& start, std::uint64_t first, std::uint64_t last,
                      double frames_per_point, float width) {
  // The latest start leaves a full width of frames before last; e.g. last 480000, 400 px at 1000
  // frames per point gives a limit of 80000.
  const double limit =
      static_cast<double>(last) - std::max(static_cast<double>(width), 1.0) * frames_per_point;
  start = clamp_finite(start, static_cast<double>(first), limit);
}

std::string format_selection_length(std::uint64_t start, std::uint64_t end,
                                    std::uint32_t sample_rate, const FrameSnapshot& tempo,
                                    const MarkerList& markers) {
  // A reversed or empty range counts as zero frames.
  const std::uint64_t length = end > start ? end - start : 0;
  const std::string time = format_clip_duration(length, sample_rate);
  std::optional<std::string> musical;
  // Bars counted from the marker list come first; the host tempo is used only when no bar count is
  // found but a beat or bar marker lies inside the range.
  if (const auto bars = bars_cover_range(markers, start, end)) {
    if (tempo.musical_valid) musical = format_musical_length(*bars, tempo.numerator);
    // Without a musical text the bar count is shown bare: within 0.005 of a whole number as "1
    // BAR" or "N BARS", else with two decimals; e.g. 1.997 gives "2 BARS" and 2.49 gives "2.49
    // BARS".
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
    // Frames per notated beat; e.g. 48000 Hz at 120 bpm in x/4 gives 48000 * 60 / 120 * 4 / 4 =
    // 24000, so 96000 frames in 4/4 make 96000 / 24000 / 4 = 1 bar.
    const double beat_frames = sample_rate * 60.0 / tempo.tempo_bpm * 4.0 / tempo.denominator;
    musical = format_musical_length(static_cast<double>(length) / beat_frames / tempo.numerator,
                                    tempo.numerator);
  }
  if (!musical) return time;
  std::string upper = *musical;
  // The musical text is upper-cased byte by byte before the clock duration is appended.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper + " · " + time;
}

void source_overview(EditorState& state, const FrameSnapshot& snapshot) {
  const std::optional<OverviewFrame> laid_out = lay_out_overview(snapshot);
  if (!laid_out) return;
  const OverviewFrame& frame = *laid_out;
  // ItemSize reserves the strip in the window's layout so the next widgets go below it; all
  // drawing goes straight to the draw list.
  ImGui::ItemSize(frame.strip);
  // Cleared each frame and set only once a waveform is painted, so it stays empty on frames with
  // no audio.
  state.overview_painted.reset();

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.PushClipRect(frame.strip.Min, frame.strip.Max, true);
  painter.AddRectFilled(frame.strip.Min, frame.strip.Max, im_colour(kViewBackground), 4.0f);
  painter.AddRect(frame.strip.Min, frame.strip.Max, im_colour(kOutline), 4.0f);

  // The first audio shows the live view once, unless the user has moved it already.
  if (frame.first < frame.last && !state.overview_view_ready && state.overview_follow_live) {
    show_live_view(state, frame);
  }
  // The hold is told whether the pointer is over the strip or a button was pressed inside it.
  update_hold(state, frame,
              pointer_in_rect(frame.strip).has_value() || any_button_pressed_inside(frame.strip));
  animate_hold(state, frame);
  label_row(painter, state, frame);

  // With nothing held or no ring, only the hint, captions and toolbar appear; the clip rect pushed
  // above is popped on this path too.
  if (frame.first >= frame.last || !snapshot.ring) {
    paint_recording_hint(painter, frame);
    painter.PopClipRect();
    source_toolbar(state, frame);
    return;
  }
  if (snapshot.markers) sync_markers(state.markers, *snapshot.markers);
  // Scale first, then the wheel, then the start, so the start is bounded against the span the
  // wheel left.
  follow_or_bound_scale(state, frame);
  apply_overview_wheel(state, frame);
  limit_view_start(state, frame);

  const bool spectral = state.color_by_energy && spectral_matches(snapshot);
  const WaveformView view = paint_source_waveform(painter, state, frame, snapshot, spectral);
  // Recorded only after painting, so it holds the exact view this frame drew.
  state.overview_painted = view;
  const std::optional<SelectionBadge> badge =
      paint_source_selection(painter, state, frame, snapshot, view, spectral);
  // Layers: selection, then markers, then the write line, then the badge on top.
  paint_overview_markers(painter, state, frame);
  paint_write_position(painter, state, frame, snapshot.paused);
  if (badge) {
    paint_selection_badge(painter, frame, badge->visible_left, badge->visible_right, badge->text);
  }

  // Pointer input runs after painting, so its drags and clicks move the view for the next frame;
  // the scrollbar exists only while zoomed in.
  handle_overview_pointer(state, frame, snapshot);
  if (frame.zoomed_in(state)) scrollbar(state, frame, painter);
  painter.PopClipRect();
  source_toolbar(state, frame);
}

void action_edit_source_selection(EditorState& state, const kovra::HostCallbacks* host,
                                  const FrameSnapshot& snapshot) {
  // A clip a running import or load is about to install would replace this one at once.
  if (refuse_clip_edit_while_busy(state)) return;
  // Without a selection or ring, or when rendering yields zero frames, control falls through to
  // the error status.
  if (state.source_selection && snapshot.ring) {
    ClipBuffer clip =
        render_ring_range(*snapshot.ring, snapshot.write_position, state.source_selection->start,
                          state.source_selection->end, snapshot.sample_rate);
    if (clip.frames > 0) {
      // Audition stops before the clip is replaced; the duration text is made first because
      // install_clip takes the clip by move.
      stop_audition(state, host);
      const std::string duration = format_clip_duration(clip.frames, clip.sample_rate);
      install_clip(state, std::move(clip));
      set_status(state, "editing " + duration);
      return;
    }
  }
  set_status_error(state, "source selection is empty or aged out");
}

void source_action_buttons(EditorState& state, const kovra::HostCallbacks* host,
                           const FrameSnapshot& snapshot) {
  const bool has_selection = state.source_selection.has_value();
  // RELOAD is offered when the current clip was taken from exactly the selected range.
  const bool reload = state.clip && has_selection &&
                      state.clip->source_start == state.source_selection->start &&
                      state.clip->source_end == state.source_selection->end;
  const char* label = reload ? "RELOAD SOURCE  ↓" : "EDIT SELECTION  ↓";
  ImGui::PushFont(kovra::gui::gui_font(kovra::gui::FontFamily::Monospace, 9.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(has_selection ? kAccent : kCaptionGrey));
  // Disabled without a selection, so clicked can only be true with one; the tooltip still shows
  // through AllowWhenDisabled.
  ImGui::BeginDisabled(!has_selection);
  const ImVec2 label_size = ImGui::CalcTextSize(label);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // At least 148 px wide, wider when the label and frame padding need it, 18 px tall.
  const ImVec2 size(std::max(148.0f, label_size.x + 2.0f * padding.x), 18.0f);
  const bool clicked = ImGui::Button(label, size);
  ImGui::EndDisabled();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("Copy the selected source range into the editor below");
  }
  if (clicked) action_edit_source_selection(state, host, snapshot);
}

}  // namespace quorvane

/*
 * Paints waveforms, time rulers and the musical grid into an ImGui draw list. Column quads go
 * through QuadWriter, which reserves vertex space in chunks; paint_columns skips columns outside
 * the clip rectangle and then draws each channel's centre line. The ruler painters walk the ticks
 * and grid lines from the rulers.hpp templates, draw a vertical line for each, and hand labels to
 * a LabelSink. The sink paints the labels on plates when it is destroyed, unless the caller passed
 * a list, in which case the caller paints them later with paint_ruler_labels.
 */
#include "src/ui/widgets/waveform_paint.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kovra-gui-bridge/src/font.hpp"
#include "platform/numeric.hpp"

namespace quorvane {

namespace {

constexpr float kLabelSize = 8.0f;
constexpr float kLabelInset = 3.0f;   // from the line the label belongs to, and from the top
constexpr float kPlateMargin = 1.0f;  // of a label's plate around its text
// Quads per reservation: 4 vertices each stay below the 65536 a draw command can address.
constexpr int kQuadsPerChunk = 8192;

// Reserves quads a chunk at a time and gives back what was not used.
class QuadWriter {
 public:
  // wanted_ is the number of quads still expected, and sizes each reservation.
  QuadWriter(ImDrawList& painter, std::size_t quads) : painter_(painter), wanted_(quads) {}
  // Gives back the unused part of the last chunk, at 6 indices and 4 vertices a quad; this trims
  // the end of the draw list, so it has to happen before anything else is added.
  ~QuadWriter() { painter_.PrimUnreserve((reserved_ - used_) * 6, (reserved_ - used_) * 4); }
  QuadWriter(const QuadWriter&) = delete;
  QuadWriter& operator=(const QuadWriter&) = delete;

  void quad(ImVec2 a, ImVec2 c, ImU32 colour) {
    if (used_ == reserved_) {
      // With 10000 quads wanted the chunks are 8192 and then 1808; past the estimate, each further
      // chunk holds 1.
      reserved_ = static_cast<int>(std::clamp<std::size_t>(wanted_, 1, kQuadsPerChunk));
      used_ = 0;
      painter_.PrimReserve(reserved_ * 6, reserved_ * 4);
    }
    // PrimRect writes into the reserved space, so the reservation above has to come first.
    painter_.PrimRect(a, c, colour);
    ++used_;
    if (wanted_ > 0) --wanted_;
  }

 private:
  ImDrawList& painter_;
  std::size_t wanted_;
  int reserved_ = 0;
  int used_ = 0;
};

bool intersects_clip(const ImDrawList& painter, const PaintRect& rect) {
  const ImVec2 min = painter.GetClipRectMin();
  const ImVec2 max = painter.GetClipRectMax();
  // Strict comparisons: a rectangle that only touches the clip edge counts as outside.
  return rect.left < max.x && rect.right > min.x && rect.top < max.y && rect.bottom > min.y;
}

// The quads of one waveform; colour_of(i) gives column i's colour.
template <typename ColourOf>
void paint_columns(ImDrawList& painter, const PaintRect& rect, const ColumnPair* pairs,
                   std::size_t channels, std::size_t count, float first_x, ColourOf&& colour_of) {
  if (channels == 0 || count == 0 || !intersects_clip(painter, rect)) return;
  const float visible_left = std::max(rect.left, painter.GetClipRectMin().x);
  const float visible_right = std::min(rect.right, painter.GetClipRectMax().x);
  const WaveformLanes lanes = waveform_lanes(rect, channels);
  // One column per point: the visible width rounded up, plus one partly visible column at each
  // end.
  const auto visible_columns = kovra::saturate_cast<std::size_t>(
      std::ceil(std::max(visible_right - visible_left, 0.0f)) + 2.0f);
  {
    QuadWriter writer(painter, std::min(count, visible_columns) * channels);
    // Columns left and right of the visible part are skipped without being looked at.
    const auto first = kovra::saturate_cast<std::size_t>(
        std::max(0.0f, std::floor(visible_left - first_x - 0.5f)));
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t i = first; i < count; ++i) {
        const float x = first_x + static_cast<float>(i);
        // x grows with i, so no later column can be visible.
        if (x - 0.5f > visible_right) break;
        if (x + 0.5f < visible_left) continue;
        // Pairs are stored channel by channel, `count` columns each.
        const ColumnPair& pair = pairs[c * count + i];
        if (!pair_is_finite(pair)) continue;
        const ColumnSpan span = column_span(pair, lanes, c);
        writer.quad(ImVec2(x - 0.5f, span.top), ImVec2(x + 0.5f, span.bottom), colour_of(i));
      }
    }
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const float centre = lanes.centre(c);
    // Drawn after the columns, so the lines lie over them.
    painter.AddLine(ImVec2(rect.left, centre), ImVec2(rect.right, centre), im_colour(kGuideLine),
                    0.5f);
  }
}

ImFont* label_font_for(float size) {
  return kovra::gui::gui_font(kovra::gui::FontFamily::Monospace, size);
}

void vertical_line(ImDrawList& painter, float x, const WaveformView& view, ImU32 colour,
                   float width) {
  painter.AddLine(ImVec2(x, view.top), ImVec2(x, view.bottom), colour, width);
}

// Gathers a ruler's labels while its lines are painted; they go on plates over the lines when
// the ruler is done (or into the caller's list, for later). A label that would run past the
// right edge is left out: a cut "1:0" reads as another time.
class LabelSink {
 public:
  LabelSink(ImDrawList& painter, const WaveformView& view, ImU32 colour, RulerLabels* out)
      : painter_(painter), view_(view), colour_(colour), out_(out != nullptr ? *out : own_) {}
  ~LabelSink() {
    // Runs when the ruler's painting function returns, after its lines, so the plates cover them;
    // a caller-supplied list is left for the caller to paint.
    if (&out_ == &own_) paint_ruler_labels(painter_, own_);
  }
  LabelSink(const LabelSink&) = delete;
  LabelSink& operator=(const LabelSink&) = delete;

  void add(float line_x, std::string text) {
    const ImVec2 pos(line_x + kLabelInset, view_.top + kLabelInset);
    // The check includes the plate's margin.
    if (pos.x + text_extent(kLabelSize, text).x + kPlateMargin > view_.right) return;
    out_.push_back(RulerLabel{pos, colour_, std::move(text)});
  }

 private:
  ImDrawList& painter_;
  const WaveformView& view_;
  ImU32 colour_;
  RulerLabels own_;
  RulerLabels& out_;
};

}  // namespace

WaveformLanes waveform_lanes(const PaintRect& rect, std::size_t channels) {
  WaveformLanes lanes;
  lanes.top = rect.top;
  // Zero channels are treated as one, so the division stays defined.
  lanes.lane = (rect.bottom - rect.top) / static_cast<float>(std::max<std::size_t>(channels, 1));
  // A peak of ±1 fills 92% of half a lane, leaving room on both sides.
  lanes.scale = 0.5f * lanes.lane * 0.92f;
  return lanes;
}

ColumnSpan column_span(const ColumnPair& pair, const WaveformLanes& lanes, std::size_t channel) {
  const float centre = lanes.centre(channel);
  const float hi = std::clamp(pair.max, -1.05f, 1.05f);
  const float lo = std::clamp(pair.min, -1.05f, 1.05f);
  // Screen y grows downward, so the maximum lies above the centre.
  const float top = centre - hi * lanes.scale;
  // A silent column (min = max = 0) still gets a quad 0.6 high, from the centre downward.
  return {top, std::max(top + 0.6f, centre - lo * lanes.scale)};
}

ImVec2 text_extent(float size, std::string_view text) {
  // An unlimited width and a wrap width of 0 measure the text as a single unwrapped line.
  return label_font_for(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(),
                                             text.data() + text.size());
}

void paint_text(ImDrawList& painter, float size, ImVec2 pos, ImU32 colour, std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  painter.AddText(label_font_for(size), size, pos, colour, begin, end);
  // Text written straight into the draw list is also passed to the GUI library's text log while
  // logging is on.
  if (GImGui != nullptr && GImGui->LogEnabled) ImGui::LogRenderedText(&pos, begin, end);
}

void paint_clip_waveform(ImDrawList& painter, const PaintRect& rect, const WaveformCache& cache,
                         Rgb colour) {
  const ImU32 fill = im_colour(colour);
  // Every column gets the same fill, and the first column is at the rectangle's left edge.
  paint_columns(painter, rect, cache.columns.data(), cache.channels, cache.column_count, rect.left,
                [fill](std::size_t) { return fill; });
}

void paint_spectral_waveform(ImDrawList& painter, const PaintRect& rect,
                             const RingWaveformCache& cache, Rgb base, SpectralMode mode) {
  const ImU32 fill = im_colour(base);
  const bool coloured = mode != kSpectralOff && !cache.spectra.empty();
  paint_columns(painter, rect, cache.columns.data(), cache.channels, cache.column_count,
                cache.first_x, [&](std::size_t i) {
                  // Columns beyond the stored spectra keep the base fill.
                  if (!coloured || i >= cache.spectra.size()) return fill;
                  return im_colour(spectral_column_colour(base, &cache.spectra[i], mode));
                });
}

void paint_text_on_plate(ImDrawList& painter, float size, ImVec2 pos, ImU32 colour,
                         std::string_view text) {
  const ImVec2 extent = text_extent(size, text);
  painter.AddRectFilled(ImVec2(pos.x - kPlateMargin, pos.y - kPlateMargin),
                        ImVec2(pos.x + extent.x + kPlateMargin, pos.y + extent.y + kPlateMargin),
                        im_colour(kViewBackground), kPlateMargin);
  paint_text(painter, size, pos, colour, text);
}

void paint_ruler_labels(ImDrawList& painter, const RulerLabels& labels) {
  for (const RulerLabel& label : labels) {
    paint_text_on_plate(painter, kLabelSize, label.pos, label.colour, label.text);
  }
}

void paint_waveform_guides(ImDrawList& painter, const WaveformView& view, std::uint32_t sample_rate,
                           double reference_frame, Rgb text_colour, RulerLabels* labels) {
  const ImU32 line = im_colour(kGuideLine);
  const double rate = static_cast<double>(sample_rate);
  // The fallback never reaches a label: without a step, and at rate 0, the tick walk returns
  // before calling the lambda, so the division by `rate` below cannot divide by 0.
  const double step = ruler_step_seconds(sample_rate, view.frames_per_point).value_or(1.0);
  LabelSink sink(painter, view, im_colour(text_colour), labels);
  for_each_ruler_tick(view, sample_rate, [&](float x, double frame) {
    vertical_line(painter, x, view, line, 0.5f);
    // Ticks after the reference give negative seconds, which fall below the threshold and read
    // "now".
    sink.add(x, elapsed_label((reference_frame - frame) / rate, step));
  });
}

void paint_waveform_labels(ImDrawList& painter, const WaveformView& view, std::uint32_t sample_rate,
                           Rgb text_colour, RulerLabels* labels) {
  const ImU32 line = im_colour(kGuideLine);
  LabelSink sink(painter, view, im_colour(text_colour), labels);
  for_each_ruler_tick(view, sample_rate, [&](float x, double frame) {
    vertical_line(painter, x, view, line, 0.5f);
    // The label is the tick's time within the clip, with its frame rounded to a whole number.
    sink.add(x, format_clip_duration(kovra::saturate_round<std::uint64_t>(frame), sample_rate));
  });
}

void paint_time_grid(ImDrawList& painter, const WaveformView& view, std::uint32_t sample_rate,
                     double origin, const GridSpec& grid, Rgba colour, RulerLabels* labels) {
  // Labels use the monospace font, so the width of "0" stands for every digit.
  const float digit_width = text_extent(kLabelSize, "0").x;
  LabelSink sink(painter, view, im_colour(colour), labels);
  for_each_grid_line(view, sample_rate, origin, grid, colour, digit_width,
                     [&](const GridLine& line) {
                       vertical_line(painter, line.x, view, im_colour(line.rgba), line.width);
                       if (line.bar_number > 0) sink.add(line.x, std::to_string(line.bar_number));
                     });
}

float ruler_labels_bottom(const WaveformView& view) {
  // The lowest y a label's plate reaches: the top inset, the text height and the plate margin.
  return view.top + kLabelInset + text_extent(kLabelSize, "0").y + kPlateMargin;
}

}  // namespace quorvane

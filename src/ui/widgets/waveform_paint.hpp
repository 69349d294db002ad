// Painting the waveform caches and rulers into a panel's draw list: one mesh per waveform (a
// quad per column and lane, at least 0.6 points tall), lane centre lines, elapsed-time guides,
// clip-time labels and the musical grid.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/dsp/ring_columns.hpp"
#include "src/dsp/waveform_cache.hpp"
#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/rulers.hpp"
#include "src/ui/widgets/spectral_colour.hpp"

namespace quorvane {

struct PaintRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

inline PaintRect rect_of(const WaveformView& view) {
  return {view.left, view.top, view.right, view.bottom};
}

// Where a waveform's columns are painted: one lane per channel, lane c centred at centre(c), a
// sample of 1 reaching `scale` points from the centre.
struct WaveformLanes {
  float top = 0.0f;
  float lane = 0.0f;  // height of one lane
  float scale = 0.0f;
  float centre(std::size_t channel) const {
    return top + (static_cast<float>(channel) + 0.5f) * lane;
  }
};
WaveformLanes waveform_lanes(const PaintRect& rect, std::size_t channels);

// The finest scale a waveform view zooms to: 50 points a frame.
inline constexpr double kMinFramesPerPoint = 0.02;

// The top and bottom of a column's quad in its lane: at least 0.6 points tall, samples beyond
// 1.05 drawn at 1.05.
struct ColumnSpan {
  float top = 0.0f;
  float bottom = 0.0f;
};
ColumnSpan column_span(const ColumnPair& pair, const WaveformLanes& lanes, std::size_t channel);

// Text the editor paints itself: monospace at a fixed small size. Also reaches the GUI's text
// log, so tests can read what was painted.
void paint_text(ImDrawList& painter, float size, ImVec2 pos, ImU32 colour, std::string_view text);
// The size of `text` as paint_text paints it at `size`.
ImVec2 text_extent(float size, std::string_view text);

void paint_clip_waveform(ImDrawList& painter, const PaintRect& rect, const WaveformCache& cache,
                         Rgb colour);
void paint_spectral_waveform(ImDrawList& painter, const PaintRect& rect,
                             const RingWaveformCache& cache, Rgb base, SpectralMode mode);

// Text on a plate of the view background, so lines behind it do not run through it.
void paint_text_on_plate(ImDrawList& painter, float size, ImVec2 pos, ImU32 colour,
                         std::string_view text);

// A label of a ruler, painted on its plate once everything it lies over has been painted.
struct RulerLabel {
  ImVec2 pos;
  ImU32 colour = 0;
  std::string text;
};
using RulerLabels = std::vector<RulerLabel>;
void paint_ruler_labels(ImDrawList& painter, const RulerLabels& labels);

// The rulers paint their lines, then their labels on plates (every line of the ruler stops at
// a label); a label that would run past the view's right edge is left out rather than cut.
// Given `labels`, they collect the labels there instead, for paint_ruler_labels after the
// waveform, which then does not cover them either.

// Elapsed-time ruler of a ring view: labels count back from `reference_frame`.
void paint_waveform_guides(ImDrawList& painter, const WaveformView& view, std::uint32_t sample_rate,
                           double reference_frame, Rgb text_colour, RulerLabels* labels = nullptr);
// Clip-time ruler: labels are times from the clip's start.
void paint_waveform_labels(ImDrawList& painter, const WaveformView& view, std::uint32_t sample_rate,
                           Rgb text_colour, RulerLabels* labels = nullptr);
// Musical grid whose bar 1 starts at `origin`; bar numbers too close to fit are left out.
void paint_time_grid(ImDrawList& painter, const WaveformView& view, std::uint32_t sample_rate,
                     double origin, const GridSpec& grid, Rgba colour,
                     RulerLabels* labels = nullptr);
// The lowest y the texts of a view's ruler or grid reach: what is painted below it stays clear
// of them.
float ruler_labels_bottom(const WaveformView& view);

}  // namespace quorvane

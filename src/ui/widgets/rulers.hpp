// What the rulers behind a waveform show: elapsed-time guides of the recording, clip-time
// labels and the musical bar/beat grid, as positions and texts (painting is waveform_paint).
// Times are rounded before they are split into minutes and seconds, so 59.96 s reads "1:00.0"
// and never "0:60.0".
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/numeric.hpp"
#include "src/dsp/waveform_cache.hpp"
#include "src/musical_grid.hpp"

namespace quorvane {

// The grid a view is drawn with.
struct GridSpec {
  double tempo_bpm = 120.0;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
};

// Steps a time ruler may take, in seconds; the finest whose ticks lie 72 points apart wins.
inline constexpr std::array<double, 14> kRulerStepsSeconds = {0.1, 0.25, 0.5, 1,   2,   5,   10,
                                                              15,  30,   60,  120, 300, 600, 1200};
inline constexpr float kRulerMinSpacing = 72.0f;

// The ruler step for a view, none when even 20 minutes lie closer than 72 points.
std::optional<double> ruler_step_seconds(std::uint32_t sample_rate, double frames_per_point);

// Calls fn(x, frame) for every tick of the time ruler that lies within [left, right], frame
// counted from 0 (ticks before frame 0 are left out).
template <typename Fn>
void for_each_ruler_tick(const WaveformView& view, std::uint32_t sample_rate, Fn&& fn);

// A guide this close to the reference reads "now".
inline constexpr double kNowLabelSeconds = 0.05;
// What a guide's label counts in: 1 (whole seconds), 10 or 100 per second, the precision a
// ruler of `step` seconds needs.
std::uint64_t elapsed_label_unit(double step);

// The label of a guide `seconds` before the reference: "now" within 0.05 s, "-15s" below a
// minute, "-1:15" from there on. With ticks `step` seconds apart below a whole second, the
// seconds carry the decimals the step needs ("-0.5s", "-0.75s", "-1:15.25"), so neighbouring
// ticks never read the same time.
std::string elapsed_label(double seconds, double step = 1.0);

// A clip length or time: minutes, ":" and seconds with one decimal padded to four characters
// ("1:05.3"); "0:00.0" at rate 0.
std::string format_clip_duration(std::uint64_t frames, std::uint32_t sample_rate);

// One line of the musical grid: its x, stroke width and colour (premultiplied RGBA bytes).
struct GridLine {
  float x = 0.0f;
  float width = 0.0f;
  std::array<std::uint8_t, 4> rgba{};
  int bar_number = 0;  // > 0 on the bar lines that carry their number as a label
};

inline constexpr std::array<std::uint8_t, 4> kBarLineColour = {143, 108, 180, 209};

// Points kept free between one bar number and the next.
inline constexpr float kBarLabelGap = 6.0f;

// How many bars apart numbered bar lines lie: a power-of-two multiple of the bar line stride
// wide enough for a label of `label_width` points (plus the gap) between them; the stride
// itself for a width of 0.
double bar_label_stride(double bar_points, double line_stride, float label_width);

// Calls fn(GridLine) for the subdivision lines, then the bar lines, of a grid whose bar 1
// starts at `origin`; `colour` is the colour subdivision lines are scaled from. Bar numbers
// take `digit_width` points a digit: where bars lie closer than their numbers need, only every
// n-th bar line carries its number, so the numbers never run into each other.
template <typename Fn>
void for_each_grid_line(const WaveformView& view, std::uint32_t sample_rate, double origin,
                        const GridSpec& grid, std::array<std::uint8_t, 4> colour, float digit_width,
                        Fn&& fn);

// ---- implementation of the templates ----

std::array<std::uint8_t, 4> scale_rgba(std::array<std::uint8_t, 4> rgba, float factor);
int decimal_digits(std::uint64_t value);

template <typename Fn>
void for_each_ruler_tick(const WaveformView& view, std::uint32_t sample_rate, Fn&& fn) {
  if (sample_rate == 0) return;
  const auto step = ruler_step_seconds(sample_rate, view.frames_per_point);
  if (!step) return;
  const double b = *step * static_cast<double>(sample_rate);
  const double fpp = view.frames_per_point;
  const double first = std::max(0.0, std::ceil(view.start_frame / b));
  const double last = std::floor((static_cast<double>(view.width()) * fpp + view.start_frame) / b);
  for (double k = first; k <= last; k += 1.0) {
    const double u = k * b;
    const auto x =
        static_cast<float>((u - view.start_frame) / fpp + static_cast<double>(view.left));
    if (x < view.left || x > view.right) continue;
    fn(x, u);
  }
}

template <typename Fn>
void for_each_grid_line(const WaveformView& view, std::uint32_t sample_rate, double origin,
                        const GridSpec& grid, std::array<std::uint8_t, 4> colour, float digit_width,
                        Fn&& fn) {
  const double fpp = view.frames_per_point;
  if (sample_rate == 0 || !std::isfinite(fpp) || fpp <= 0.0) return;
  const MusicalGrid musical{grid.tempo_bpm, grid.numerator, grid.denominator, true};
  const double whole = whole_note_frames(musical, sample_rate);
  const double visible_end = static_cast<double>(view.width()) * fpp + view.start_frame - origin;
  const auto x_of = [&](double frame) {
    return static_cast<float>((frame - view.start_frame) / fpp + static_cast<double>(view.left));
  };
  if (const unsigned parts = grid_subdivision(whole, fpp); parts != 0) {
    const double step = whole / static_cast<double>(parts);
    const double first = std::max(0.0, std::ceil((view.start_frame - origin) / step));
    const double last = std::floor(visible_end / step);
    for (double i = first; i <= last; i += 1.0) {
      const float x = x_of(origin + std::round(i * whole / static_cast<double>(parts)));
      if (x < view.left || x > view.right) continue;
      const auto index = kovra::saturate_cast<std::uint64_t>(i);
      const bool quarter = parts == 4 || index % (parts / 4) == 0;
      const bool eighth = parts == 8 || index % 2 == 0;
      if (quarter) {
        fn(GridLine{x, 0.75f, scale_rgba(colour, 0.72f), 0});
      } else if (eighth) {
        fn(GridLine{x, 0.55f, scale_rgba(colour, 0.52f), 0});
      } else {
        fn(GridLine{x, 0.45f, scale_rgba(colour, 0.36f), 0});
      }
    }
  }
  const double bar = bar_frames(musical, whole);
  const double stride = bar_line_stride(bar, fpp);
  if (stride <= 0.0) return;
  double k = std::max(0.0, std::ceil((view.start_frame - origin) / bar));
  k = std::ceil(k / stride) * stride;
  const double last = std::floor(visible_end / bar);
  // The widest number in view sets the spacing for all of them.
  const float label_width =
      digit_width *
      static_cast<float>(decimal_digits(kovra::saturate_cast<std::uint64_t>(last + 1.0)));
  const double labelled = bar_label_stride(bar / fpp, stride, label_width);
  for (; k <= last; k += stride) {
    const float x = x_of(origin + std::round(k * bar));
    if (x < view.left || x > view.right) continue;
    const bool numbered = std::fmod(k, labelled) == 0.0;
    fn(GridLine{x, 1.15f, kBarLineColour, numbered ? kovra::saturate_cast<int>(k + 1.0) : 0});
  }
}

}  // namespace quorvane

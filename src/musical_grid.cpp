/*
 * Turns tempo and time signature into frame lengths of notes and bars, then uses them to snap
 * positions and to describe lengths in bars and beats. whole_note_frames and bar_frames give the
 * basic lengths. grid_subdivision and bar_line_stride choose which grid lines are far enough apart
 * to show at a zoom level, and snap_to_visible_grid snaps only to those lines through
 * nearest_line. snap_end_to_bars rounds a range running from a transport start to a bar marker to
 * a whole number of bars, and format_musical_length renders a bar count as text.
 */
#include "src/musical_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/numeric.hpp"

namespace quorvane {

namespace {

// 2^64, the first value past the largest frame position.
constexpr double kFrameLimit = 18446744073709551616.0;

struct GridCandidate {
  std::uint64_t frame = 0;
  double distance = 0.0;
};

// The line of a grid with the given step (starting at origin) nearest to the position.
std::optional<GridCandidate> nearest_line(std::uint64_t position, std::uint64_t origin,
                                          double step) {
  // Rejects zero, negative, infinite and NaN steps.
  if (!std::isfinite(step) || step <= 0.0) return std::nullopt;
  const double offset = static_cast<double>(position) - static_cast<double>(origin);
  const auto k = kovra::saturate_round<std::int64_t>(offset / step);
  const double line = static_cast<double>(k) * step;
  if (!std::isfinite(line)) return std::nullopt;
  // Rounding the line before adding origin keeps fractional steps on whole frames.
  const double candidate = std::round(line) + static_cast<double>(origin);
  // The negated test also rejects NaN, so lines before frame 0 or past 2^64 are not candidates.
  if (!(candidate >= 0.0 && candidate <= kFrameLimit)) return std::nullopt;
  const auto frame = kovra::saturate_cast<std::uint64_t>(candidate);
  // Distance is measured to the rounded frame, so competing grids are compared by the frames they
  // would actually snap to.
  const std::uint64_t distance = frame > position ? frame - position : position - frame;
  return GridCandidate{frame, static_cast<double>(distance)};
}

std::string counted(std::uint64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string two_decimals(double x) {
  // The first call only measures the text. The buffer gets one extra byte for the terminator,
  // which the resize then drops.
  const int length = std::snprintf(nullptr, 0, "%.2f", x);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.2f", x);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool near_integer(double x) {
  // Within half a hundredth of a whole number, which matches the two-decimal text, a value counts
  // as whole.
  return std::fabs(x - std::round(x)) < 0.005;
}

}  // namespace

double whole_note_frames(const MusicalGrid& grid, std::uint32_t sample_rate) {
  // Beats are quarter notes at bpm: 48000 Hz at 120 bpm gives 48000 * 60 / 120 * 4 = 96000 frames.
  return static_cast<double>(sample_rate) * 60.0 / grid.bpm * 4.0;
}

double bar_frames(const MusicalGrid& grid, double whole_note) {
  // In 3/4 with a 96000-frame whole note, a bar is 3 * 24000 = 72000 frames.
  return static_cast<double>(grid.numerator) * (whole_note / static_cast<double>(grid.denominator));
}

unsigned grid_subdivision(double whole_note, double frames_per_pixel) {
  // Picks the finest of sixteenths, eighths or quarters whose lines are at least 8 pixels apart,
  // and returns 0 when even quarters are closer.
  for (const unsigned parts : {16U, 8U, 4U}) {
    if (whole_note / static_cast<double>(parts) / frames_per_pixel >= 8.0) return parts;
  }
  return 0;
}

double bar_line_stride(double bar, double frames_per_pixel) {
  const double bar_px = bar / frames_per_pixel;
  if (!std::isfinite(bar_px) || bar_px <= 0.0) return 0.0;
  // Powers of two, so the lines fall on bars 1, 3, 5... or 1, 5, 9... as a musician counts,
  // never every 7th bar. Bounded: past 2^40 bars apart no two lines are in view anyway.
  double stride = 1.0;
  for (int i = 0; i < 40 && stride * bar_px < 8.0; ++i) stride *= 2.0;
  return stride;
}

std::pair<std::uint64_t, std::uint64_t> snap_end_to_bars(const MarkerList& markers,
                                                         std::uint64_t start, std::uint64_t end,
                                                         const MusicalGrid& grid,
                                                         std::uint32_t sample_rate,
                                                         std::uint64_t limit) {
  const std::pair unchanged{start, end};
  // Only a range that begins exactly at a transport start and ends exactly on a bar marker is
  // adjusted.
  if (sample_rate == 0 || !grid.tempo_known || end <= start ||
      !marker_at(markers, start, MarkerKind::TransportStart) ||
      !marker_at(markers, end, MarkerKind::Bar)) {
    return unchanged;
  }
  const double bar = bar_frames(grid, whole_note_frames(grid, sample_rate));
  const std::uint64_t length = end - start;
  // A length under half a bar rounds to 0 bars and is left alone.
  const double bars = std::round(static_cast<double>(length) / bar);
  if (!(bars >= 1.0)) return unchanged;
  const double target = std::round(bar * bars);
  if (!std::isfinite(target) || target <= 0.0 || target > kFrameLimit) return unchanged;
  const auto target_frames = kovra::saturate_cast<std::uint64_t>(target);
  // The tolerance is a hundredth of a second, rounded up; 44100 Hz allows 441 frames.
  const std::uint64_t tolerance = (std::uint64_t{sample_rate} + 99) / 100;
  const std::uint64_t off =
      target_frames > length ? target_frames - length : length - target_frames;
  std::uint64_t new_end = 0;
  // The snapped end must also not overflow and must stay within limit.
  if (off > tolerance || __builtin_add_overflow(start, target_frames, &new_end) ||
      new_end > limit) {
    return unchanged;
  }
  return {start, new_end};
}

std::optional<std::uint64_t> snap_to_visible_grid(std::uint64_t position, std::uint64_t origin,
                                                  const MusicalGrid& grid,
                                                  std::uint32_t sample_rate,
                                                  double frames_per_pixel, double radius_px) {
  if (!std::isfinite(frames_per_pixel) || frames_per_pixel <= 0.0 || radius_px < 0.0 ||
      sample_rate == 0) {
    return std::nullopt;
  }
  const double whole = whole_note_frames(grid, sample_rate);
  std::optional<double> subdivision;
  // Same thresholds as grid_subdivision, written as fractions of the whole note.
  if (whole * 0.0625 / frames_per_pixel >= 8.0) {
    subdivision = whole / 16.0;
  } else if (whole * 0.125 / frames_per_pixel >= 8.0) {
    subdivision = whole / 8.0;
  } else if (whole * 0.25 / frames_per_pixel >= 8.0) {
    subdivision = whole / 4.0;
  }
  std::optional<GridCandidate> chosen;
  if (subdivision) chosen = nearest_line(position, origin, *subdivision);

  const double bar = bar_frames(grid, whole);
  // Only the bar lines that are drawn.
  if (const double m = bar_line_stride(bar, frames_per_pixel); m > 0.0) {
    const auto on_bar = nearest_line(position, origin, bar * m);
    if (on_bar && (!chosen || on_bar->distance < chosen->distance)) chosen = on_bar;
  }
  // The radius is in pixels and is converted to frames: 2 frames per pixel with radius 5 accepts a
  // line up to 10 frames away.
  if (!chosen || !(chosen->distance <= frames_per_pixel * radius_px)) return std::nullopt;
  return chosen->frame;
}

std::optional<std::string> format_musical_length(double bars, std::uint8_t beats_per_bar) {
  if (!std::isfinite(bars) || bars < 0.0 || beats_per_bar == 0) return std::nullopt;
  const double per_bar = static_cast<double>(beats_per_bar);
  double beats = bars * per_bar;
  if (!std::isfinite(beats)) return std::nullopt;
  // Snapping near-whole beat counts first makes 3.999 beats in 4/4 print as 1 bar rather than 4
  // beats.
  if (near_integer(beats)) beats = std::round(beats);
  const auto whole_bars = kovra::saturate_cast<std::uint64_t>(std::floor(beats / per_bar));
  const double rest = beats - per_bar * static_cast<double>(whole_bars);

  std::string bars_text;
  if (whole_bars > 0) {
    bars_text = counted(whole_bars, "bar", "bars");
    // A rest below the text's precision prints the bars alone; 2.0 bars gives "2 bars".
    if (rest < 0.005) return bars_text;
  }
  std::string beats_text;
  // 1.5 bars of 4 beats gives "1 bar + 2 beats", while 0.375 bars gives "1.50 beats".
  if (near_integer(rest)) {
    beats_text = counted(kovra::saturate_round<std::uint64_t>(rest), "beat", "beats");
  } else {
    beats_text = two_decimals(rest) + " beats";
  }
  if (whole_bars == 0) return beats_text;
  return bars_text + " + " + beats_text;
}

}  // namespace quorvane

// The musical grid of the editor: snapping selection ends to whole bars and to the visible grid
// lines, and writing a length in bars and beats. All grid arithmetic is in 64-bit floats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "src/markers.hpp"

namespace quorvane {

// A whole note lasts sample_rate * 60 / bpm * 4 frames; a bar numerator whole notes divided by
// the denominator.
struct MusicalGrid {
  double bpm = 120.0;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  bool tempo_known = false;  // only snap_end_to_bars asks for it
};

// Frames of a whole note at the grid's tempo.
double whole_note_frames(const MusicalGrid& grid, std::uint32_t sample_rate);
// Frames of one bar: numerator whole notes divided by the denominator.
double bar_frames(const MusicalGrid& grid, double whole_note);
// The finest subdivision of a whole note (16, 8 or 4) whose lines lie at least 8 pixels apart,
// or 0 when even quarter notes are closer.
unsigned grid_subdivision(double whole_note, double frames_per_pixel);
// Bar lines are drawn every this many bars: the smallest power of two (1, 2, 4, 8...) that puts
// them at least 8 pixels apart; 0 when a bar has no positive finite width.
double bar_line_stride(double bar, double frames_per_pixel);

// Moves the end of a source selection so that its length is a whole number of bars at the
// grid's tempo, when the selection runs from a transport start to a bar marker, the tempo is
// known and the end moves by at most 10 ms to no further than `limit`. The start never changes.
std::pair<std::uint64_t, std::uint64_t> snap_end_to_bars(const MarkerList& markers,
                                                         std::uint64_t start, std::uint64_t end,
                                                         const MusicalGrid& grid,
                                                         std::uint32_t sample_rate,
                                                         std::uint64_t limit);

// The grid line nearest to `position` (subdivision lines at least 8 pixels apart, and bar lines
// thinned to 8 pixels; a subdivision line wins a tie), when it lies within radius_px pixels.
// `origin` is the frame at which the grid starts.
std::optional<std::uint64_t> snap_to_visible_grid(std::uint64_t position, std::uint64_t origin,
                                                  const MusicalGrid& grid,
                                                  std::uint32_t sample_rate,
                                                  double frames_per_pixel, double radius_px);

// A length in bars as text: "2 bars", "1 bar + 1 beat", "2 beats", "0.40 beats". Nothing for a
// negative or non-finite length or a zero beats_per_bar.
std::optional<std::string> format_musical_length(double bars, std::uint8_t beats_per_bar);

}  // namespace quorvane

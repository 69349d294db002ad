// When the editor needs a new frame while nobody touches it. An always-on recorder's write
// position moves all the time, but what the window shows moves far more slowly: the overview's
// scroll crosses a physical pixel every few hundred milliseconds, a ruler label changes its text
// a few times a second, the level readout only when its text changes. Each frame records what it
// drew of the things that change without input (DrawnFrame); between frames the editor looks at
// the recorder again (RedrawLook) and asks for a frame only when that would draw differently.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/dsp/ring_columns.hpp"
#include "src/dsp/waveform_cache.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// How often the things nobody can predict (the level, the host's state, files appearing) are
// looked at while the recording or the audition moves, and while nothing moves.
inline constexpr double kMovingCheckSeconds = 0.033;
inline constexpr double kStillCheckSeconds = 0.25;

inline constexpr std::uint64_t kNeverDue = std::numeric_limits<std::uint64_t>::max();

// What a frame shows of the recorder, apart from the overview's scroll and newest audio.
struct RecorderFace {
  std::uint64_t audition = 0;  // UINT64_MAX while none plays
  bool paused = false;
  const RingStorage* ring = nullptr;  // compared by identity only
  std::uint64_t ring_generation = 0;
  std::uint32_t sample_rate = 0;
  const SpectralStore* spectral = nullptr;  // only while the overview is coloured by it
  std::uint64_t spectral_newest = 0;
  std::uint64_t marker_count = 0;
  std::uint64_t marker_epoch = 0;
  bool musical_valid = false;
  double tempo_bpm = 0.0;  // 0 unless musical_valid
  std::uint8_t numerator = 0;
  std::uint8_t denominator = 0;
  std::string level_text;
  std::string notice_text;
  std::uint64_t resize_failures = 0;
  bool operator==(const RecorderFace&) const = default;
};

// The face of a snapshot; `coloured`: the overview is coloured by spectral energy.
RecorderFace face_of(const FrameSnapshot& snap, bool coloured, std::string level_text,
                     std::string notice_text, std::uint64_t resize_failures);

// Rows [top, bottom) of physical pixels a column's quad covers; both 0 for a column not drawn.
struct PixelRows {
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  bool operator==(const PixelRows&) const = default;
};

// What the overview's waveform shows in physical pixels, apart from the ruler's labels: the rows
// each column covers in each lane, where the selection's edges fall, and the ruler's step.
struct OverviewPicture {
  std::vector<PixelRows> rows;  // channel-major: c * columns + i, visible columns only
  std::size_t columns = 0;
  // The first column holding audio recorded since a given write position (`fresh_since`).
  std::size_t fresh_from = 0;
  bool selected = false;
  std::int64_t selection_left = 0;  // physical pixel columns of the edges
  std::int64_t selection_right = 0;
  std::optional<double> ruler_step;
};

// The picture of `cache`'s columns drawn in `view` at `pixels_per_point`, with the absolute
// frames [first, second) selected (none when absent); its fresh columns are those holding audio
// from `fresh_since` on.
void overview_picture(OverviewPicture& picture, const RingWaveformCache& cache,
                      const WaveformView& view, float pixels_per_point, std::uint32_t sample_rate,
                      std::optional<std::pair<std::uint64_t, std::uint64_t>> selection,
                      std::uint64_t fresh_since);

// How a picture differs from the one drawn: not at all; only where audio already drawn moved
// with the scale (columns left of the fresh ones, the selection's edges) or fresh audio shows
// within what its column showed; or otherwise (fresh audio reaches further, the ruler's step
// changed).
enum class PictureChange { None, Moved, Other };
PictureChange picture_change(const OverviewPicture& drawn, const OverviewPicture& now);

// While the ring still fills and the overview follows it whole, every frame recorded changes its
// scale: its columns cover a little more audio each and the ruler's ticks draw closer together,
// so it has no pixel of scroll to wait for. It is drawn again at once when fresh audio is louder
// than its column showed, the ruler's labels or step change, or the ring fills up; when audio
// already drawn only moves with the scale (the edges of a sound, the selection) or fresh audio is
// quieter, at most this often: the pace at which the default 2-minute ring's overview scrolls
// once full. Its ticks move with those frames.
inline constexpr double kGrowingMoveSeconds = 0.15;

struct GrowingOverview {
  WaveformView view;  // as drawn; a look fits its scale to the audio held then
  float pixels_per_point = 1.0f;
  std::uint64_t capacity = 0;   // from here on the view scrolls
  std::uint64_t moved_due = 0;  // the write position from which moved audio is redrawn
  OverviewPicture picture;
};

// What the last frame drew of what changes without input.
struct DrawnFrame {
  bool valid = false;  // false: no frame recorded yet, the next look always differs
  RecorderFace face;
  std::uint64_t write_position = 0;
  // The first frame of the source selection (none: no selection), so a selection that the
  // held range starts to pass is redrawn as it shrinks.
  std::uint64_t selection_start = kNeverDue;
  // The write position from which the overview draws differently: its scroll has moved by a
  // physical pixel, or a ruler label reads otherwise (growing: a ruler label, or the ring full).
  std::uint64_t overview_due = kNeverDue;
  // Per channel, the extremes of the column the write position was drawn in; empty when that
  // column was not on screen. New audio outside them changes the picture before it scrolls.
  std::vector<ColumnPair> edge;
  // Set while the overview grows with the ring (edge and the pixel of scroll then do not apply).
  std::optional<GrowingOverview> growing;
};

// The recorder as a frame drawn now would show it.
struct RedrawLook {
  RecorderFace face;
  std::uint64_t write_position = 0;
  std::uint64_t held_start = 0;
  // Per channel, the extremes of the audio written since the drawn frame (empty: none).
  std::vector<ColumnPair> new_peaks;
  // A growing overview's picture as a frame drawn now would show it (none: not looked at).
  const OverviewPicture* growing_picture = nullptr;
};

// The write position from which a view of `frames_per_point` at `pixels_per_point` whose newest
// frame is `write_position` draws differently: one physical pixel of scroll further, or
// earlier where a ruler label changes its text (every label reads its distance from the write
// position, rounded to the ruler's precision; the newest reads "now" for 0.05 s).
std::uint64_t overview_due_position(std::uint64_t write_position, double frames_per_point,
                                    float pixels_per_point, std::uint32_t sample_rate);

// The same for a view whose scale changes with the write position: only a ruler label turning
// over or a tick arriving counts (the ruler of `frames_per_point`).
std::uint64_t ruler_due_position(std::uint64_t write_position, double frames_per_point,
                                 std::uint32_t sample_rate);

// Whether a frame drawn now would differ from the drawn one.
bool looks_different(const DrawnFrame& drawn, const RedrawLook& now);

// Seconds until the write position reaches `due` at `sample_rate`, never more than `ceiling`
// (the check interval of what cannot be predicted).
double seconds_until_due(std::uint64_t write_position, std::uint64_t due, std::uint32_t sample_rate,
                         double ceiling);

}  // namespace quorvane

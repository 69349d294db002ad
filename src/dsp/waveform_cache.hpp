// Waveform caches: audio reduced to one (min, max) pair per column of a view, so a frame costs
// what its columns cost and never what its frames cost. A clip cache keeps min/max tables per
// 64 and per 4096 frames of the loaded clip (the ring's columns, read from the recorder's own
// tables, are in ring_columns.hpp). Columns are recomputed only when the view or the clip changes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/clip_buffer.hpp"
#include "src/dsp/ring.hpp"

namespace quorvane {

// Never more columns than this, however wide the view.
inline constexpr std::size_t kMaxWaveformColumns = 8192;

// The waveform rectangle in logical points and the frames it shows.
struct WaveformView {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  double start_frame = 0.0;       // frame at the left edge (may be fractional)
  double frames_per_point = 1.0;  // > 0

  float width() const { return right - left; }
  float height() const { return bottom - top; }
};

enum class LevelOfDetail : std::uint8_t { Raw = 0, Blocks64 = 1, Blocks4096 = 2 };

// Raw up to 32 frames per point (at most 33 samples a column), 64-frame blocks up to 1024 (at
// most 17 blocks), 4096-frame blocks beyond.
LevelOfDetail level_for(double frames_per_point);

// (min, max); (+inf, -inf) marks a column without audio and is never drawn.
using ColumnPair = MinMax;

inline bool pair_is_finite(const ColumnPair& pair) {
  return std::isfinite(pair.min) && std::isfinite(pair.max);
}

struct WaveformCache {
  // What the tables were built from: a clip whose samples moved or changed size gets new ones.
  std::size_t source_channels = 0;
  const float* source_samples = nullptr;
  std::size_t source_sample_count = 0;
  std::size_t source_frames = 0;

  std::size_t channels = 0;
  std::size_t frames = 0;
  std::vector<ColumnPair> blocks64;    // channel-major: c * ceil(frames / 64) + b
  std::vector<ColumnPair> blocks4096;  // channel-major: c * ceil(frames / 4096) + b

  struct ColumnKey {
    double start_frame = 0.0;
    double frames_per_point = 0.0;
    std::size_t count = 0;
  };
  std::optional<ColumnKey> key;
  std::vector<ColumnPair> columns;  // channel-major: c * column_count + i
  std::size_t column_count = 0;
};

// Rebuilds the block tables from the clip and forgets the columns. Edits change samples in
// place, so every edit calls this even when the clip's storage stayed where it was.
void rebuild_clip_lod_cache(WaveformCache& cache, const ClipBuffer& clip);

// Brings the columns up to date for the view (rebuilding the tables first when the clip is not
// the one they were built from). Column i covers frames around start + i * frames_per_point.
void update_clip_column_cache(WaveformCache& cache, const WaveformView& view,
                              const ClipBuffer& clip);

// Empties the cache entirely (no clip loaded).
void clear_clip_cache(WaveformCache& cache);

}  // namespace quorvane

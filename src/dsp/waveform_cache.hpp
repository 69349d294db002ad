// Waveform caches: audio reduced to one (min, max) pair per column of a view, so a frame costs
// what its columns cost and never what its frames cost. A clip cache keeps min/max tables per
// 64 and per 4096 frames of the loaded clip; a ring cache reads the recorder's own tables.
// Columns are recomputed only when the view, the source or the requested range changes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/clip_buffer.hpp"
#include "src/dsp/ring.hpp"
#include "src/dsp/spectral_store.hpp"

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

struct RingWaveformCache {
  struct Key {
    const RingStorage* ring = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t channels = 0;
    double base = 0.0;
    double frames_per_point = 0.0;
    float first_x = 0.0f;
    std::uint64_t range_start = 0;
    std::uint64_t range_end = 0;
    std::size_t count = 0;
    bool spectral = false;
    const SpectralStore* store = nullptr;
    std::uint64_t oldest_analysed = 0;
    std::uint64_t newest_analysed = 0;
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> key;
  std::vector<ColumnPair> columns;   // channel-major: c * column_count + i
  std::vector<ColumnBands> spectra;  // one per column, empty without spectral results
  std::size_t channels = 0;
  std::size_t column_count = 0;
  float first_x = 0.0f;  // x of column 0's centre

  // What each column read, so a new key recomputes only the columns whose cells differ: the
  // live overview's key changes every frame the write position moves, while most of its columns
  // read what they read before. A column reads the units (samples or table entries of the
  // key's level); none for a column outside the range.
  std::vector<RingUnits> sources;
  // Below this position nothing had changed when the columns were read (the range end, or the
  // ring's claim when that was lower), and the ring's rewrite count then.
  std::uint64_t settled = 0;
  std::uint64_t rewrites = 0;
  // Units below this were read from their table; the one the range ends in, as samples.
  std::uint64_t complete_units = 0;
  // The 4096-frame table in runs of 8 entries: per channel, the extremes from each entry to
  // the end of its run (suffix) and from the start of its run (prefix). A column spanning many
  // entries then costs two look-ups and one per whole run between them instead of one per
  // entry, so a long ring draws as fast as a short one. Kept up to date like the columns.
  struct TableRuns {
    const RingStorage* ring = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t channels = 0;
    std::uint64_t entries = 0;
    std::uint64_t settled = 0;
    std::uint64_t rewrites = 0;
    std::vector<ColumnPair> prefix;  // channel-major: c * entries + cell
    std::vector<ColumnPair> suffix;
  };
  TableRuns runs;
  // The previous columns and their sources while the new ones are made (kept for their
  // allocations).
  std::vector<ColumnPair> spare_columns;
  std::vector<RingUnits> spare_sources;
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

// Brings a ring cache up to date for the frames [range_start, range_end) of the ring. Columns
// fall on whole frames; columns outside the range hold flat (0, 0) pairs. With spectral
// results, one ColumnBands record per column is filled for the colouring. A column that reads
// the same cells as one of the previous columns, none of which were written since, is taken
// over instead of read again; the result is the same as a fresh cache's.
void update_ring_column_cache(RingWaveformCache& cache, const WaveformView& view,
                              const RingStorage& ring, const SpectralStore* spectral,
                              std::uint64_t range_start, std::uint64_t range_end);

}  // namespace quorvane

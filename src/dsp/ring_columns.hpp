// The live overview's columns read from the recorder's ring: per column, the extremes of the
// samples or peak-table entries it covers, kept from frame to frame so a column whose cells were
// not written since is taken over instead of read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/dsp/ring.hpp"
#include "src/dsp/spectral_store.hpp"
#include "src/dsp/waveform_cache.hpp"

namespace quorvane {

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

// Brings a ring cache up to date for the frames [range_start, range_end) of the ring. Columns
// fall on whole frames; columns outside the range hold flat (0, 0) pairs. With spectral
// results, one ColumnBands record per column is filled for the colouring. A column that reads
// the same cells as one of the previous columns, none of which were written since, is taken
// over instead of read again; the result is the same as a fresh cache's.
void update_ring_column_cache(RingWaveformCache& cache, const WaveformView& view,
                              const RingStorage& ring, const SpectralStore* spectral,
                              std::uint64_t range_start, std::uint64_t range_end);

}  // namespace quorvane

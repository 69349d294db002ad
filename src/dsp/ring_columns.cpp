#include "src/dsp/ring_columns.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/numeric.hpp"

namespace quorvane {

namespace {

std::uint64_t to_frame(double x) {
  return kovra::saturate_cast<std::uint64_t>(x);
}

// The first frame of ring column i, base + i * fpp, without the product's rounding where it
// should land on a whole frame: the live view puts the column after its last one exactly on the
// write position, which the product misses by a hair as often as not, and that column would
// then show the newest block's audio every other frame.
double column_start(double base, std::size_t i, double fpp) {
  const double start = base + static_cast<double>(i) * fpp;
  const double whole = std::round(start);
  return std::fabs(start - whole) <= 1e-6 ? whole : start;
}

void clear_ring_cache(RingWaveformCache& cache) {
  cache.key.reset();
  cache.columns.clear();
  cache.spectra.clear();
  cache.sources.clear();
  cache.channels = 0;
  cache.column_count = 0;
}

// Whether an old column's source lies before `units` (outside the range counts as before: it
// can never be taken over).
bool precedes(const RingUnits& old, const RingUnits& units) {
  if (old.first > old.last) return true;
  return old.first < units.first || (old.first == units.first && old.last < units.last);
}

// The units a ring cache's old columns may have read differently from a read now: those whose
// cells were written since (positions from where the cache was settled up to the ring's claim,
// with every unit that shares a cell with them), or all of them.
class StaleUnits {
 public:
  static StaleUnits all() { return StaleUnits{true, 0, -1, 1}; }
  static StaleUnits none() { return StaleUnits{false, 0, -1, 1}; }
  // Units first..last (as signed numbers), in a level of `count` cells.
  static StaleUnits written(std::int64_t first, std::int64_t last, std::int64_t count) {
    if (last - first + 1 >= count) return all();
    return StaleUnits{false, first, last, count};
  }

  // For sources in increasing order (of first unit), as a ring cache visits them.
  bool covers(const RingUnits& units) {
    if (all_) return true;
    if (first_ > last_) return false;
    const auto lo = static_cast<std::int64_t>(units.first);
    const auto hi = static_cast<std::int64_t>(units.last);
    if (!started_) {
      // The copy of the written units nearest below `lo`; later sources start further right.
      const std::int64_t laps = (lo - last_) / count_ - 2;
      first_ += laps * count_;
      last_ += laps * count_;
      started_ = true;
    }
    while (last_ < lo) {
      first_ += count_;
      last_ += count_;
    }
    return first_ <= hi;
  }

 private:
  StaleUnits(bool all, std::int64_t first, std::int64_t last, std::int64_t count)
      : all_(all), first_(first), last_(last), count_(count) {}
  bool all_;
  bool started_ = false;
  std::int64_t first_;
  std::int64_t last_;
  std::int64_t count_;
};

StaleUnits stale_units(const RingWaveformCache& cache, const RingWaveformCache::Key& key,
                       RingLevel level, const RingStorage& ring, std::uint64_t claim,
                       std::uint64_t rewrites) {
  const auto& old = cache.key;
  if (!old || old->ring != key.ring || old->generation != key.generation ||
      old->channels != key.channels ||
      level_for(old->frames_per_point) != level_for(key.frames_per_point) ||
      cache.rewrites != rewrites || cache.sources.size() != cache.column_count) {
    return StaleUnits::all();
  }
  if (claim <= cache.settled) return StaleUnits::none();
  if (level == RingLevel::Samples) {
    return StaleUnits::written(static_cast<std::int64_t>(cache.settled),
                               static_cast<std::int64_t>(claim - 1),
                               static_cast<std::int64_t>(ring.capacity()));
  }
  const std::uint64_t block = level == RingLevel::Peaks64 ? kSmallPeakBlock : kLargePeakBlock;
  return StaleUnits::written(static_cast<std::int64_t>(cache.settled / block),
                             static_cast<std::int64_t>((claim - 1) / block),
                             static_cast<std::int64_t>(ring.peak_entries(level)));
}

// Spectral results only colour the ring they were computed for.
bool store_matches(const SpectralStore& store, const RingStorage& ring) {
  return store.generation == ring.generation() && store.capacity == ring.capacity();
}

constexpr std::uint64_t kRunLength = 8;
// Columns of fewer entries than this read them directly: cheaper than three look-ups.
constexpr std::uint64_t kShortColumn = 3;
using TableRuns = RingWaveformCache::TableRuns;

// The extremes of `into` and `next`; the same fold as the ring's own reads (a NaN `next` is left
// out), so a column made of run extremes equals one read entry by entry.
void fold(ColumnPair& into, const ColumnPair& next) {
  into.min = next.min < into.min ? next.min : into.min;
  into.max = next.max > into.max ? next.max : into.max;
}

void rebuild_run(TableRuns& runs, const RingStorage& ring, std::uint64_t run) {
  const std::uint64_t first = run * kRunLength;
  const std::uint64_t count = std::min(kRunLength, runs.entries - first);
  for (std::uint64_t c = 0; c < runs.channels; ++c) {
    ColumnPair* prefix = runs.prefix.data() + c * runs.entries + first;
    ColumnPair* suffix = runs.suffix.data() + c * runs.entries + first;
    ColumnPair from_start;
    ColumnPair to_end;
    for (std::uint64_t i = 0; i < count; ++i) {
      ring_cells_fold(ring, RingLevel::Peaks4096, first + i, 1, c, from_start);
      prefix[i] = from_start;
      ring_cells_fold(ring, RingLevel::Peaks4096, first + count - 1 - i, 1, c, to_end);
      suffix[count - 1 - i] = to_end;
    }
  }
}

// Brings the runs up to date with the ring: every run whose entries were written since they
// were read (the entries of positions from `runs.settled` up to the claim), or all of them.
void refresh_runs(TableRuns& runs, const RingStorage& ring, std::uint64_t claim,
                  std::uint64_t rewrites, std::uint64_t settled) {
  const std::uint64_t entries = ring.peak_entries(RingLevel::Peaks4096);
  const std::uint64_t channels = ring.channels();
  bool all = runs.ring != &ring || runs.generation != ring.generation() ||
             runs.channels != channels || runs.entries != entries || runs.rewrites != rewrites;
  if (!all && claim > runs.settled) {
    const std::uint64_t first = runs.settled / kLargePeakBlock;
    const std::uint64_t last = (claim - 1) / kLargePeakBlock;
    all = last - first + 1 >= entries;
    std::uint64_t cell = all ? 0 : first % entries;
    std::uint64_t done = entries;  // no run yet
    for (std::uint64_t u = first; !all && u <= last; ++u) {
      const std::uint64_t run = cell / kRunLength;
      if (run != done) rebuild_run(runs, ring, run);
      done = run;
      if (++cell == entries) cell = 0;
    }
  }
  runs.ring = &ring;
  runs.generation = ring.generation();
  runs.channels = channels;
  runs.entries = entries;
  runs.settled = settled;
  runs.rewrites = rewrites;
  if (all) {
    runs.prefix.resize(channels * entries);
    runs.suffix.resize(channels * entries);
    for (std::uint64_t run = 0; run * kRunLength < entries; ++run) rebuild_run(runs, ring, run);
  }
}

// Extremes of one channel over the cells x..y (no wrap) of the runs' table.
[[gnu::always_inline]] inline ColumnPair runs_minmax(const TableRuns& runs, const RingStorage& ring,
                                                     std::uint64_t x, std::uint64_t y,
                                                     std::uint64_t channel) {
  const ColumnPair* prefix = runs.prefix.data() + channel * runs.entries;
  const ColumnPair* suffix = runs.suffix.data() + channel * runs.entries;
  const std::uint64_t run_x = x / kRunLength;
  const std::uint64_t run_y = y / kRunLength;
  const bool ends_run = y % kRunLength == kRunLength - 1 || y + 1 == runs.entries;
  if (run_x == run_y) {
    if (x % kRunLength == 0) return prefix[y];
    if (ends_run) return suffix[x];
  }
  if (y - x < kShortColumn || run_x == run_y) {
    ColumnPair pair;
    ring_cells_fold(ring, RingLevel::Peaks4096, x, y - x + 1, channel, pair);
    return pair;
  }
  ColumnPair pair = suffix[x];
  for (std::uint64_t run = run_x + 1; run < run_y; ++run) fold(pair, suffix[run * kRunLength]);
  fold(pair, prefix[y]);
  return pair;
}

// Cells of the units of columns met in increasing order: one division for the first, then the
// difference to the previous one.
class CellOfUnit {
 public:
  explicit CellOfUnit(std::uint64_t cells) : cells_(cells) {}
  std::uint64_t operator()(std::uint64_t unit) {
    if (!started_ || unit < unit_) {
      cell_ = unit % cells_;
    } else {
      cell_ += unit - unit_;
      if (cell_ >= cells_) cell_ = cell_ - cells_ < cells_ ? cell_ - cells_ : cell_ % cells_;
    }
    started_ = true;
    unit_ = unit;
    return cell_;
  }

 private:
  std::uint64_t cells_;
  bool started_ = false;
  std::uint64_t unit_ = 0;
  std::uint64_t cell_ = 0;
};

// Where a ring cache's columns fall: column i starts at frame base + i * frames_per_point and
// has its centre at first_x + i.
struct RingColumnLayout {
  double base = 0.0;
  double frames_per_point = 0.0;
  float first_x = 0.0f;
  std::size_t count = 0;
};

// None for a view without columns (no scale, no start, an empty range or a view left of its
// first column).
std::optional<RingColumnLayout> ring_column_layout(const WaveformView& view,
                                                   std::uint64_t range_start,
                                                   std::uint64_t range_end) {
  const double start = view.start_frame;
  const double fpp = view.frames_per_point;
  if (!(fpp > 0.0) || !std::isfinite(start) || range_end <= range_start) return std::nullopt;
  const double base = std::floor(std::max(start, 0.0));
  const auto first_x = static_cast<float>(static_cast<double>(view.left) + (base - start) / fpp);
  const double span = std::ceil(static_cast<double>(view.right) - static_cast<double>(first_x));
  if (!(span >= 0.0)) return std::nullopt;
  const std::size_t count =
      std::min(kMaxWaveformColumns, kovra::saturate_cast<std::size_t>(span + 1.0));
  return RingColumnLayout{base, fpp, first_x, count};
}

// Everything the columns depend on, the spectral results' analysed span included.
RingWaveformCache::Key ring_cache_key(const RingColumnLayout& layout, const RingStorage& ring,
                                      std::uint64_t channels, const SpectralStore* spectral,
                                      std::uint64_t range_start, std::uint64_t range_end) {
  RingWaveformCache::Key key{&ring,
                             ring.generation(),
                             channels,
                             layout.base,
                             layout.frames_per_point,
                             layout.first_x,
                             range_start,
                             range_end,
                             layout.count,
                             spectral != nullptr,
                             spectral,
                             0,
                             0};
  if (spectral != nullptr) {
    key.oldest_analysed = spectral->oldest_analysed.load(std::memory_order_acquire);
    key.newest_analysed = spectral->newest_analysed.load(std::memory_order_acquire);
  }
  return key;
}

// Frames per unit of a level: one sample, or one peak-table block.
std::uint64_t frames_per_unit(RingLevel level) {
  return level == RingLevel::Peaks4096 ? kLargePeakBlock
         : level == RingLevel::Peaks64 ? kSmallPeakBlock
                                       : 1;
}

// The frames [lo, hi) of the range that a column starting at frame `first` reads; none for a
// column outside the range.
struct ColumnFrames {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
};

std::optional<ColumnFrames> column_frames(double first, double fpp, std::uint64_t range_start,
                                          std::uint64_t range_end) {
  const auto range_lo = static_cast<double>(range_start);
  const auto range_hi = static_cast<double>(range_end);
  if (!(first < range_hi && range_lo < first + fpp)) return std::nullopt;
  const std::uint64_t lo = to_frame(std::floor(std::max(range_lo, first)));
  const std::uint64_t hi =
      std::min(range_end, std::max(to_frame(std::ceil(std::min(range_hi, first + fpp))), lo + 1));
  return ColumnFrames{lo, hi};
}

// One pass over a ring cache's new columns, left to right: each column is either taken over
// from the old columns (kept aside in the cache's spares) or read from the ring.
class RingColumnPass {
 public:
  RingColumnPass(RingWaveformCache& cache, const RingStorage& ring, RingLevel level,
                 std::size_t channels, std::size_t count, std::uint64_t range_end, StaleUnits stale)
      : cache_(cache),
        ring_(ring),
        level_(level),
        channels_(channels),
        count_(count),
        old_count_(cache.column_count),
        block_(frames_per_unit(level)),
        complete_(range_end / block_ * block_),
        stale_(stale),
        cell_of_(1) {
    cache.spare_columns.swap(cache.columns);
    cache.spare_sources.swap(cache.sources);
    cache.columns.resize(channels * count);
    cache.sources.resize(count);
  }

  // Call once the 4096-frame runs are up to date (only they are read through cells).
  void runs_ready() { cell_of_ = CellOfUnit(std::max<std::uint64_t>(cache_.runs.entries, 1)); }

  // A column outside the range: flat, and reading nothing.
  void leave_flat(std::size_t i) {
    cache_.sources[i] = RingUnits{};
    for (std::size_t c = 0; c < channels_; ++c) column(c, i) = ColumnPair{0.0f, 0.0f};
  }

  void fill(std::size_t i, const ColumnFrames& frames) {
    const RingUnits units = ring_range_units(ring_, level_, frames.lo, frames.hi);
    cache_.sources[i] = units;
    if (!take_over(i, units)) read(i, frames, units);
  }

  // A peak table holds a block's entry once the block is complete: the block the range ends in
  // may still keep an older one (silence, or audio a ring length back), so what a column reads
  // of it is read as samples. In units of the level.
  std::uint64_t complete_units() const { return complete_ / block_; }

 private:
  ColumnPair& column(std::size_t c, std::size_t i) { return cache_.columns[c * count_ + i]; }

  // Takes over the old column that read the same units, none of them written since.
  bool take_over(std::size_t i, const RingUnits& units) {
    const std::vector<ColumnPair>& old_columns = cache_.spare_columns;
    const std::vector<RingUnits>& old_sources = cache_.spare_sources;
    // Sources only move right with the column, in the old columns as in the new ones.
    while (match_ < old_count_ && precedes(old_sources[match_], units)) ++match_;
    // A column that reads samples past the table, now or before, depends on its exact end.
    if (match_ < old_count_ && old_sources[match_] == units && !stale_.covers(units) &&
        units.last < std::min(complete_units(), cache_.complete_units)) {
      for (std::size_t c = 0; c < channels_; ++c) {
        column(c, i) = old_columns[c * old_count_ + match_];
      }
      return true;
    }
    return false;
  }

  // The units in complete blocks from the table (through the runs at the widest level), the
  // rest as samples.
  void read(std::size_t i, const ColumnFrames& frames, const RingUnits& units) {
    const bool tail = frames.hi > complete_;
    const RingUnits table =
        tail ? ring_range_units(ring_, level_, frames.lo, std::max(frames.lo, complete_)) : units;
    for (std::size_t c = 0; c < channels_; ++c) column(c, i) = ColumnPair{};
    if (table.first <= table.last) {
      if (level_ == RingLevel::Peaks4096 && cache_.runs.entries > 0) {
        read_runs(i, table);
      } else {
        for (std::size_t c = 0; c < channels_; ++c) {
          column(c, i) = ring_units_minmax(ring_, level_, table, c);
        }
      }
    }
    if (tail) {
      for (std::size_t c = 0; c < channels_; ++c) {
        fold(column(c, i), ring_range_minmax(ring_, RingLevel::Samples,
                                             std::max(frames.lo, complete_), frames.hi, c));
      }
    }
  }

  void read_runs(std::size_t i, const RingUnits& table) {
    const TableRuns& runs = cache_.runs;
    const std::uint64_t entries = runs.entries;
    const std::uint64_t x = cell_of_(table.first);
    const std::uint64_t end = x + (table.last - table.first);  // at most x + entries - 1
    for (std::size_t c = 0; c < channels_; ++c) {
      ColumnPair pair = runs_minmax(runs, ring_, x, std::min(end, entries - 1), c);
      if (end >= entries) fold(pair, runs_minmax(runs, ring_, 0, end - entries, c));
      column(c, i) = pair;
    }
  }

  RingWaveformCache& cache_;
  const RingStorage& ring_;
  RingLevel level_;
  std::size_t channels_;
  std::size_t count_;
  std::size_t old_count_;
  std::uint64_t block_;
  std::uint64_t complete_;  // end of the range's last complete block, in frames
  StaleUnits stale_;
  CellOfUnit cell_of_;
  std::size_t match_ = 0;
};

void fill_spectra(RingWaveformCache& cache, const SpectralStore* spectral,
                  const RingColumnLayout& layout, std::uint64_t range_start,
                  std::uint64_t range_end) {
  if (spectral == nullptr) {
    cache.spectra.clear();
    return;
  }
  cache.spectra.resize(layout.count);
  spectral_column_bands(*spectral, range_start, range_end, std::span(cache.spectra), layout.base,
                        layout.frames_per_point);
}

}  // namespace

void update_ring_column_cache(RingWaveformCache& cache, const WaveformView& view,
                              const RingStorage& ring, const SpectralStore* spectral,
                              std::uint64_t range_start, std::uint64_t range_end) {
  const std::optional<RingColumnLayout> layout = ring_column_layout(view, range_start, range_end);
  if (!layout) {
    clear_ring_cache(cache);
    return;
  }
  const std::size_t channels = std::max<std::uint64_t>(ring.channels(), 1);
  if (spectral != nullptr && !store_matches(*spectral, ring)) spectral = nullptr;
  const RingWaveformCache::Key key =
      ring_cache_key(*layout, ring, channels, spectral, range_start, range_end);
  if (cache.key && *cache.key == key) return;

  const auto level = static_cast<RingLevel>(level_for(layout->frames_per_point));
  const std::uint64_t claim = ring.write_claim();
  const std::uint64_t rewrites = ring.rewrites();
  RingColumnPass pass(cache, ring, level, channels, layout->count, range_end,
                      stale_units(cache, key, level, ring, claim, rewrites));
  if (level == RingLevel::Peaks4096) {
    refresh_runs(cache.runs, ring, claim, rewrites, std::min(range_end, claim));
  }
  pass.runs_ready();
  for (std::size_t i = 0; i < layout->count; ++i) {
    const double first = column_start(layout->base, i, layout->frames_per_point);
    const auto frames = column_frames(first, layout->frames_per_point, range_start, range_end);
    if (frames) {
      pass.fill(i, *frames);
    } else {
      pass.leave_flat(i);
    }
  }
  cache.settled = std::min(range_end, claim);
  cache.rewrites = rewrites;
  cache.complete_units = pass.complete_units();
  fill_spectra(cache, spectral, *layout, range_start, range_end);
  cache.channels = channels;
  cache.column_count = layout->count;
  cache.first_x = layout->first_x;
  cache.key = key;
}

}  // namespace quorvane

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

}  // namespace

void update_ring_column_cache(RingWaveformCache& cache, const WaveformView& view,
                              const RingStorage& ring, const SpectralStore* spectral,
                              std::uint64_t range_start, std::uint64_t range_end) {
  const double start = view.start_frame;
  const double fpp = view.frames_per_point;
  if (!(fpp > 0.0) || !std::isfinite(start) || range_end <= range_start) {
    clear_ring_cache(cache);
    return;
  }
  const double base = std::floor(std::max(start, 0.0));
  const auto first_x = static_cast<float>(static_cast<double>(view.left) + (base - start) / fpp);
  const double span = std::ceil(static_cast<double>(view.right) - static_cast<double>(first_x));
  if (!(span >= 0.0)) {
    clear_ring_cache(cache);
    return;
  }
  const std::size_t n =
      std::min(kMaxWaveformColumns, kovra::saturate_cast<std::size_t>(span + 1.0));
  const std::size_t channels = std::max<std::uint64_t>(ring.channels(), 1);
  if (spectral != nullptr && !store_matches(*spectral, ring)) spectral = nullptr;

  RingWaveformCache::Key key{
      &ring, ring.generation(),   channels, base, fpp, first_x, range_start, range_end,
      n,     spectral != nullptr, spectral, 0,    0};
  if (spectral != nullptr) {
    key.oldest_analysed = spectral->oldest_analysed.load(std::memory_order_acquire);
    key.newest_analysed = spectral->newest_analysed.load(std::memory_order_acquire);
  }
  if (cache.key && *cache.key == key) return;

  const auto level = static_cast<RingLevel>(level_for(fpp));
  const std::uint64_t claim = ring.write_claim();
  const std::uint64_t rewrites = ring.rewrites();
  StaleUnits stale = stale_units(cache, key, level, ring, claim, rewrites);
  const std::size_t old_n = cache.column_count;
  cache.spare_columns.swap(cache.columns);
  cache.spare_sources.swap(cache.sources);
  const std::vector<ColumnPair>& old_columns = cache.spare_columns;
  const std::vector<RingUnits>& old_sources = cache.spare_sources;
  cache.columns.resize(channels * n);
  cache.sources.resize(n);
  const bool wide = level == RingLevel::Peaks4096;
  if (wide) refresh_runs(cache.runs, ring, claim, rewrites, std::min(range_end, claim));
  CellOfUnit cell_of(std::max<std::uint64_t>(cache.runs.entries, 1));
  std::size_t match = 0;
  const auto range_lo = static_cast<double>(range_start);
  const auto range_hi = static_cast<double>(range_end);
  // A peak table holds a block's entry once the block is complete: the block the range ends in
  // may still keep an older one (silence, or audio a ring length back), so what a column reads
  // of it is read as samples.
  const std::uint64_t block = level == RingLevel::Peaks4096 ? kLargePeakBlock
                              : level == RingLevel::Peaks64 ? kSmallPeakBlock
                                                            : 1;
  const std::uint64_t complete = range_end / block * block;
  for (std::size_t i = 0; i < n; ++i) {
    const double f0 = column_start(base, i, fpp);
    RingUnits units;
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    const bool inside = f0 < range_hi && range_lo < f0 + fpp;
    if (inside) {
      lo = to_frame(std::floor(std::max(range_lo, f0)));
      hi = std::min(range_end, std::max(to_frame(std::ceil(std::min(range_hi, f0 + fpp))), lo + 1));
      units = ring_range_units(ring, level, lo, hi);
    }
    cache.sources[i] = units;
    if (!inside) {
      for (std::size_t c = 0; c < channels; ++c) cache.columns[c * n + i] = ColumnPair{0.0f, 0.0f};
      continue;
    }
    // Sources only move right with the column, in the old columns as in the new ones.
    while (match < old_n && precedes(old_sources[match], units)) ++match;
    // A column that reads samples past the table, now or before, depends on its exact end.
    if (match < old_n && old_sources[match] == units && !stale.covers(units) &&
        units.last < std::min(complete / block, cache.complete_units)) {
      for (std::size_t c = 0; c < channels; ++c) {
        cache.columns[c * n + i] = old_columns[c * old_n + match];
      }
      continue;
    }
    const RingUnits table =
        hi > complete ? ring_range_units(ring, level, lo, std::max(lo, complete)) : units;
    for (std::size_t c = 0; c < channels; ++c) cache.columns[c * n + i] = ColumnPair{};
    if (wide && table.first <= table.last && cache.runs.entries > 0) {
      const std::uint64_t entries = cache.runs.entries;
      const std::uint64_t x = cell_of(table.first);
      const std::uint64_t end = x + (table.last - table.first);  // at most x + entries - 1
      for (std::size_t c = 0; c < channels; ++c) {
        ColumnPair pair = runs_minmax(cache.runs, ring, x, std::min(end, entries - 1), c);
        if (end >= entries) fold(pair, runs_minmax(cache.runs, ring, 0, end - entries, c));
        cache.columns[c * n + i] = pair;
      }
    } else if (table.first <= table.last) {
      for (std::size_t c = 0; c < channels; ++c) {
        cache.columns[c * n + i] = ring_units_minmax(ring, level, table, c);
      }
    }
    if (hi > complete) {
      for (std::size_t c = 0; c < channels; ++c) {
        fold(cache.columns[c * n + i],
             ring_range_minmax(ring, RingLevel::Samples, std::max(lo, complete), hi, c));
      }
    }
  }
  cache.settled = std::min(range_end, claim);
  cache.rewrites = rewrites;
  cache.complete_units = complete / block;
  if (spectral != nullptr) {
    cache.spectra.resize(n);
    spectral_column_bands(*spectral, range_start, range_end, std::span(cache.spectra), base, fpp);
  } else {
    cache.spectra.clear();
  }
  cache.channels = channels;
  cache.column_count = n;
  cache.first_x = first_x;
  cache.key = key;
}

}  // namespace quorvane

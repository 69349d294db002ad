/*
 * Keeps spectral values per hop in a pyramid of levels: level 0 holds one slot per hop, keyed by
 * the hop's centre, and each coarser level sums kLevelRatio slots of the level below. Each level's
 * slots form a ring indexed by number % count, and each slot carries its own number as seq, so a
 * slot overwritten by a later number reads as empty. One writer at a time goes through
 * spectral_store_put. Readers use spectral_slot_read without a lock and retry nothing: a torn read
 * simply returns nothing. spectral_column_bands maps display columns onto interpolated level-0
 * slots or overlap-weighted coarser ones, and spectral_needs_analysis compares the analysed range
 * to the ring's.
 */
#include "src/dsp/spectral_store.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "kovra-core/src/fatal.hpp"
#include "platform/numeric.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kLevelRatio = 8;  // finer slots per coarser slot

float clean_value(float x) {
  return std::isfinite(x) && x >= 0.0f ? x : 0.0f;
}

// A slot's values as readers use them: no negative or non-finite value survives.
SpectralValues clean(const SpectralValues& v) {
  return {clean_value(v.low), clean_value(v.mid), clean_value(v.high), clean_value(v.energy),
          clean_value(v.weight)};
}

std::int64_t slot_seq(std::uint64_t number) {
  // Numbers above the int64 range saturate; spectral_slot_read refuses those numbers, so such a
  // slot never matches.
  return kovra::saturate_cast<std::int64_t>(number);
}

// Sequence-locked write. Each value is stored with release order after the -1: a reader that
// loads (acquire) any value of this write also sees the -1 or a later number when it checks the
// number again, so it cannot accept a mix of this write and the slot's previous one.
void write_slot(const SpectralLevel& level, std::uint64_t number, const SpectralValues& values) {
  SpectralSlot& slot = level.slots[number % level.count];
  const SpectralValues v = clean(values);
  // −1 marks a write in progress; readers only ask for non-negative numbers, so they never match
  // it.
  slot.seq.store(-1, std::memory_order_relaxed);
  slot.low.store(v.low, std::memory_order_release);
  slot.mid.store(v.mid, std::memory_order_release);
  slot.high.store(v.high, std::memory_order_release);
  slot.energy.store(v.energy, std::memory_order_release);
  slot.weight.store(v.weight, std::memory_order_release);
  slot.seq.store(slot_seq(number), std::memory_order_release);
}

void lower_to(std::atomic<std::uint64_t>& cell, std::uint64_t value) {
  std::uint64_t current = cell.load(std::memory_order_relaxed);
  // On a spurious or lost race, compare_exchange_weak reloads current; the loop ends once the cell
  // is at or below value.
  while (value < current && !cell.compare_exchange_weak(current, value, std::memory_order_release,
                                                        std::memory_order_relaxed)) {
  }
}

void raise_to(std::atomic<std::uint64_t>& cell, std::uint64_t value) {
  std::uint64_t current = cell.load(std::memory_order_relaxed);
  while (value > current && !cell.compare_exchange_weak(current, value, std::memory_order_release,
                                                        std::memory_order_relaxed)) {
  }
}

void add_scaled(ColumnBands& into, const SpectralValues& v, float factor) {
  into.low += factor * v.low;
  into.mid += factor * v.mid;
  into.high += factor * v.high;
  into.energy += factor * v.energy;
  into.weight += factor * v.weight;
}

// Narrow columns: the two level-0 slots whose centres lie either side of the column centre.
void fine_column(const SpectralStore& store, ColumnBands& column, double a, double b) {
  // t is the column centre in level-0 hop units; a centre at 1.25 hops blends slot 1 at 0.75 with
  // slot 2 at 0.25.
  const double t = ((a + b) * 0.5) / static_cast<double>(kSpectralLevelHops[0]);
  const auto i0 = kovra::saturate_cast<std::uint64_t>(std::floor(t));
  const std::uint64_t i1 = kovra::saturating_add<std::uint64_t>(i0, 1);
  const auto frac = static_cast<float>(t - static_cast<double>(i0));
  const std::optional<SpectralValues> v0 = spectral_slot_read(store.levels[0], i0);
  const std::optional<SpectralValues> v1 = spectral_slot_read(store.levels[0], i1);
  if (v0 && v1) {
    add_scaled(column, *v0, std::max(0.0f, 1.0f - frac));
    add_scaled(column, *v1, std::max(0.0f, frac));
  } else if (v0 || v1) {
    // With only one neighbour stored, that neighbour counts in full.
    add_scaled(column, v0 ? *v0 : *v1, 1.0f);
  } else {
    return;
  }
  column.valid = 1;
}

// Wide columns: the coarsest level whose hop fits in the column, each slot weighted by the
// share of it that the column covers.
void coarse_column(const SpectralStore& store, ColumnBands& column, double a, double b,
                   double frames_per_column) {
  std::size_t level = 0;
  // Counts down from the coarsest level to level 1; level 0 remains when no coarser hop fits.
  for (std::size_t l = kSpectralLevels; l-- > 1;) {
    if (static_cast<double>(kSpectralLevelHops[l]) <= frames_per_column) {
      level = l;
      break;
    }
  }
  const auto h = static_cast<double>(kSpectralLevelHops[level]);
  const auto first = kovra::saturate_cast<std::uint64_t>(std::floor(a / h));
  // Backing off by 2^-52 keeps a column that ends exactly on a slot boundary from taking in the
  // next slot.
  const auto last =
      std::max(kovra::saturate_cast<std::uint64_t>(std::floor((b - 0x1p-52) / h)), first);
  for (std::uint64_t i = first; i <= last; ++i) {
    const double slot_start = static_cast<double>(i) * h;
    const double overlap = std::min(b, slot_start + h) - std::max(a, slot_start);
    if (overlap > 0.0) {
      if (const std::optional<SpectralValues> v = spectral_slot_read(store.levels[level], i)) {
        // A column covering half of a slot adds half of that slot's values.
        add_scaled(column, *v, static_cast<float>(overlap / h));
      }
    }
    // Stops before ++i would wrap to 0 and restart the loop.
    if (i == std::numeric_limits<std::uint64_t>::max()) break;
  }
  if (column.weight > 0.0f) {
    column.valid = 1;
  } else {
    // Slots that are all missing or have weight 0 leave the column invalid.
    column = ColumnBands{};
  }
}

}  // namespace

std::shared_ptr<SpectralStore> spectral_store_new(std::uint64_t generation,
                                                  std::uint32_t sample_rate, std::uint64_t channels,
                                                  std::uint64_t capacity) {
  try {
    auto store = std::make_shared<SpectralStore>();
    for (std::size_t l = 0; l < kSpectralLevels; ++l) {
      SpectralLevel& level = store->levels[l];
      level.hop = kSpectralLevelHops[l];
      // ceil(capacity / hop) + 1 slots, the most that any span of capacity frames can touch, so
      // the numbers in view fall on distinct indices; capacity 1000 with hop 512 gives 3.
      level.count = capacity / level.hop + (capacity % level.hop != 0 ? 1 : 0) + 1;
      level.slots = std::make_unique<SpectralSlot[]>(level.count);
    }
    store->generation = generation;
    store->channels = std::clamp<std::uint64_t>(channels, 1, 2);
    store->capacity = capacity;
    store->sample_rate = sample_rate;
    return store;
  } catch (const std::bad_alloc&) {
    kovra::fatal_error("out of memory for the spectral store");
  }
}

std::optional<SpectralValues> spectral_slot_read(const SpectralLevel& level, std::uint64_t number) {
  // Also keeps the modulo below from dividing by zero.
  if (level.count == 0) return std::nullopt;
  if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const auto wanted = static_cast<std::int64_t>(number);
  const SpectralSlot& slot = level.slots[number % level.count];
  if (slot.seq.load(std::memory_order_acquire) != wanted) return std::nullopt;
  SpectralValues v;
  v.low = slot.low.load(std::memory_order_acquire);
  v.mid = slot.mid.load(std::memory_order_acquire);
  v.high = slot.high.load(std::memory_order_acquire);
  v.energy = slot.energy.load(std::memory_order_acquire);
  v.weight = slot.weight.load(std::memory_order_acquire);
  // The second check catches a write that started while the values were being loaded; the caller
  // then gets nothing rather than a mix.
  if (slot.seq.load(std::memory_order_relaxed) != wanted) return std::nullopt;
  return clean(v);
}

void spectral_store_put(SpectralStore& store, std::uint64_t position,
                        const SpectralValues& values) {
  const std::uint64_t centre = kovra::saturating_add(position, kSpectralHopCentre);
  write_slot(store.levels[0], centre / store.levels[0].hop, values);
  // Levels are rebuilt from fine to coarse, so each sum already sees the slot just written below
  // it.
  for (std::size_t l = 1; l < kSpectralLevels; ++l) {
    const SpectralLevel& finer = store.levels[l - 1];
    const std::uint64_t number = centre / store.levels[l].hop;
    SpectralValues sum;
    for (std::uint64_t j = number * kLevelRatio; j < number * kLevelRatio + kLevelRatio; ++j) {
      if (const std::optional<SpectralValues> v = spectral_slot_read(finer, j)) {
        sum.low += v->low;
        sum.mid += v->mid;
        sum.high += v->high;
        sum.energy += v->energy;
        // Weights add up, so a coarse slot's weight totals the analysed hops under it.
        sum.weight += v->weight > 0.0f ? v->weight : 0.0f;
      }
    }
    if (sum.weight > 0.0f) write_slot(store.levels[l], number, sum);
  }
  raise_to(store.newest_analysed, position);
  // newest_analysed and oldest_analysed only widen the analysed range.
  lower_to(store.oldest_analysed, position);
}

bool spectral_needs_analysis(const SpectralStore& store, std::uint64_t oldest,
                             std::uint64_t write_position) {
  if (write_position < kSpectralFftSize) return false;
  const std::uint64_t hi = spectral_newest_hop(write_position);
  const std::uint64_t lo = spectral_hop_at_or_after(oldest);
  if (lo > hi) return false;
  const std::uint64_t oldest_done = store.oldest_analysed.load(std::memory_order_acquire);
  // Nothing has been stored yet, so any analysable hop is work.
  if (oldest_done == kSpectralNothingAnalysed) return true;
  // Work remains while the newest hop is not reached or the fill has not got down to the oldest
  // hop in the ring.
  return store.newest_analysed.load(std::memory_order_acquire) < hi || oldest_done > lo;
}

void spectral_column_bands(const SpectralStore& store, std::uint64_t lo, std::uint64_t hi,
                           std::span<ColumnBands> columns, double start, double frames_per_column) {
  // Columns are cleared first, so every early return and every skipped column leaves them invalid.
  for (ColumnBands& column : columns) column = ColumnBands{};
  // !(frames_per_column > 0.0) also rejects NaN.
  if (!std::isfinite(start) || !std::isfinite(frames_per_column) || !(frames_per_column > 0.0) ||
      hi <= lo) {
    return;
  }
  const auto lo_f = static_cast<double>(lo);
  const auto hi_f = static_cast<double>(hi);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    // Column k spans [start + k · frames_per_column, start + (k + 1) · frames_per_column), clipped
    // below to [lo, hi).
    const double x0 = static_cast<double>(k) * frames_per_column + start;
    const double x1 = x0 + frames_per_column;
    if (x0 >= hi_f || x1 <= lo_f) continue;
    const double a = std::max(lo_f, x0);
    const double b = std::min(hi_f, x1);
    if (a >= b) continue;
    // Columns narrower than one level-0 hop interpolate; wider ones average over a coarser level.
    if (frames_per_column < static_cast<double>(kSpectralLevelHops[0])) {
      fine_column(store, columns[k], a, b);
    } else {
      coarse_column(store, columns[k], a, b, frames_per_column);
    }
  }
}

}  // namespace quorvane

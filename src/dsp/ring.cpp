#include "src/dsp/ring.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <new>

#include "kovra-core/src/fatal.hpp"
#include "platform/numeric.hpp"
#include "src/dsp/record_pass.hpp"

namespace quorvane {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// A resize copies this many frames between two looks at `cancelled` (a multiple of 4096, so
// chunk borders never split a peak block).
constexpr std::uint64_t kCopyChunk = 65536;
// After the main copy a resize catches up with what was recorded meanwhile until less than this
// is left (or it ran out of rounds), so the audio thread's share in ring_adopt stays small.
constexpr std::uint64_t kCatchUpSlack = 4096;
constexpr int kCatchUpRounds = 8;

float load_cell(const float& cell, std::memory_order order = std::memory_order_relaxed) {
  // atomic_ref needs a mutable object; the load does not write it.
  return std::atomic_ref<float>(const_cast<float&>(cell)).load(order);
}

void store_cell(float& cell, float value) {
  std::atomic_ref<float>(cell).store(value, std::memory_order_relaxed);
}

// Samples are stored with release order: the write claim raised before them is then visible to
// any reader that loaded one of them with acquire order (see RingAccess::claim). On x86-64 both
// are the same plain instructions as relaxed ones.
void store_sample_cell(float& cell, float value) {
  std::atomic_ref<float>(cell).store(value, std::memory_order_release);
}

std::uint64_t align_down(std::uint64_t value, std::uint64_t block) {
  return value - value % block;
}

std::uint64_t sub_or_zero(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

[[noreturn]] void out_of_memory(std::uint64_t channels, std::uint64_t capacity) {
  // No allocation on the way out: memory is what ran short.
  char message[128];
  std::snprintf(message, sizeof message, "out of memory for a recording ring of %llu x %llu frames",
                static_cast<unsigned long long>(channels),
                static_cast<unsigned long long>(capacity));
  kovra::fatal_error(message);
}

kovra::ZeroedArray<float> zeroed_cells(std::uint64_t count) {
  auto cells = kovra::zeroed_array<float>(static_cast<std::size_t>(count));
  if (!cells) throw std::bad_alloc();
  return cells;
}

using kovra::take_max;
using kovra::take_min;

// Restores the "never NaN" precondition for an accumulator handed in by a caller.
PeakEntry without_nan(PeakEntry entry) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::isnan(entry[i])) entry[i] = kEmptyPeak[i];
  }
  return entry;
}

void absorb(PeakEntry& into, float left, float right) {
  into[0] = take_min(into[0], left);
  into[1] = take_max(into[1], left);
  into[2] = take_min(into[2], right);
  into[3] = take_max(into[3], right);
}

void merge(PeakEntry& into, const PeakEntry& entry) {
  into[0] = take_min(into[0], entry[0]);
  into[1] = take_max(into[1], entry[1]);
  into[2] = take_min(into[2], entry[2]);
  into[3] = take_max(into[3], entry[3]);
}

}  // namespace

// The module's own view of a ring's storage (raw cells, fields set before publication).
struct RingAccess {
  static float* samples(RingStorage& ring, std::uint64_t channel) {
    return ring.samples_.get() + channel * ring.capacity_;
  }
  static const float* samples(const RingStorage& ring, std::uint64_t channel) {
    return ring.samples_.get() + channel * ring.capacity_;
  }
  static float* table(RingStorage& ring, RingLevel level) {
    return level == RingLevel::Peaks64 ? ring.peaks64_.get() : ring.peaks4096_.get();
  }
  static const float* table(const RingStorage& ring, RingLevel level) {
    return level == RingLevel::Peaks64 ? ring.peaks64_.get() : ring.peaks4096_.get();
  }
  static void set_filled(RingStorage& ring, std::uint64_t from, std::uint64_t until) {
    ring.filled_from_ = from;
    ring.filled_until_ = until;
    ring.write_claim_.store(until, std::memory_order_relaxed);
    ring.held_until_.store(until, std::memory_order_relaxed);
  }
  // Release order: a reader that sees the new bound also sees the samples stored before it.
  static void set_held_until(RingStorage& ring, std::uint64_t until) {
    ring.held_until_.store(until, std::memory_order_release);
  }
  static std::uint64_t held_until(const RingStorage& ring) {
    return ring.held_until_.load(std::memory_order_acquire);
  }
  static std::atomic<std::uint64_t>& prefault_origin(RingStorage& ring) {
    return ring.prefault_origin_;
  }
  static std::atomic<std::uint64_t>& prefaulted_until(RingStorage& ring) {
    return ring.prefaulted_until_;
  }
  static const std::atomic<std::uint64_t>& prefault_origin(const RingStorage& ring) {
    return ring.prefault_origin_;
  }
  static const std::atomic<std::uint64_t>& prefaulted_until(const RingStorage& ring) {
    return ring.prefaulted_until_;
  }
  static void set_generation(RingStorage& ring, std::uint64_t generation) {
    ring.generation_ = generation;
  }
  // Raises the claim before samples at positions below `end` are stored (with release order,
  // store_sample_cell), so a reader that copied samples with acquire loads and then reads the
  // claim knows which older positions may have been overwritten meanwhile.
  // A write that starts below the claim goes over recorded positions (a tool or a test; the
  // recorder writes on from its claim): it counts as a rewrite.
  static void claim(RingStorage& ring, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t claimed = ring.write_claim_.load(std::memory_order_relaxed);
    if (start < claimed) note_rewrite(ring);
    if (end > claimed) ring.write_claim_.store(end, std::memory_order_relaxed);
  }
  static void note_rewrite(RingStorage& ring) {
    ring.rewrites_.fetch_add(1, std::memory_order_release);
  }
};

RingStorage::RingStorage(std::uint64_t channels, std::uint64_t capacity, std::uint64_t generation)
    : channels_(channels), capacity_(capacity), generation_(generation) {
  samples_ = zeroed_cells(channels * capacity);
  peaks64_ = zeroed_cells(4 * (capacity / kSmallPeakBlock));
  peaks4096_ = zeroed_cells(4 * (capacity / kLargePeakBlock));
}

std::uint64_t RingStorage::peak_entries(RingLevel level) const {
  switch (level) {
    case RingLevel::Peaks64:
      return capacity_ / kSmallPeakBlock;
    case RingLevel::Peaks4096:
      return capacity_ / kLargePeakBlock;
    case RingLevel::Samples:
      break;
  }
  return 0;
}

float RingStorage::sample(std::uint64_t channel, std::uint64_t position) const {
  return load_cell(samples_[channel * capacity_ + position % capacity_]);
}

void RingStorage::store_sample(std::uint64_t channel, std::uint64_t position, float value) {
  RingAccess::note_rewrite(*this);
  store_sample_cell(samples_[channel * capacity_ + position % capacity_], value);
}

PeakEntry RingStorage::peak(RingLevel level, std::uint64_t block) const {
  const float* entry = RingAccess::table(*this, level) + 4 * (block % peak_entries(level));
  return {load_cell(entry[0]), load_cell(entry[1]), load_cell(entry[2]), load_cell(entry[3])};
}

void RingStorage::store_peak(RingLevel level, std::uint64_t block, const PeakEntry& entry) {
  RingAccess::note_rewrite(*this);
  float* cells = RingAccess::table(*this, level) + 4 * (block % peak_entries(level));
  for (std::size_t i = 0; i < 4; ++i) store_cell(cells[i], entry[i]);
}

std::uint64_t RingStorage::rewrites() const {
  return rewrites_.load(std::memory_order_acquire);
}

std::uint64_t RingStorage::write_claim() const {
  return write_claim_.load(std::memory_order_relaxed);
}

std::uint64_t ring_readable_until(const RingStorage& ring, std::uint64_t write_position) {
  return std::min(write_position, RingAccess::held_until(ring));
}

void ring_seal(RingStorage& ring, std::uint64_t until) {
  RingAccess::set_held_until(ring, std::min(until, RingAccess::held_until(ring)));
}

namespace {

// Cells per page (4096 bytes): every array starts page-aligned when it is large enough to be
// worth mapping in ahead.
constexpr std::uint64_t kCellsPerPage = 1024;

void touch_cell(float& cell) {
  std::atomic_ref<float> ref(cell);
  float value = ref.load(std::memory_order_relaxed);
  // Needs the page writable; on a mismatch the writer stored meanwhile and the page is in anyway.
  (void)ref.compare_exchange_strong(value, value, std::memory_order_relaxed);
}

// Touches one cell per page of array cells [from, to) (indices, from < to <= array length).
void touch_pages(float* cells, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = align_down(from, kCellsPerPage); i < to; i += kCellsPerPage) {
    touch_cell(cells[std::max(i, from)]);
  }
}

// Touches the cells of positions [from, to) in an array of `length` cells that holds `width`
// cells per `block` frames, splitting where it wraps.
void touch_positions(float* cells, std::uint64_t length, std::uint64_t block, std::uint64_t width,
                     std::uint64_t from, std::uint64_t to) {
  if (from >= to) return;
  const std::uint64_t count = std::min(((to - 1) / block - from / block + 1) * width, length);
  const std::uint64_t start = from / block * width % length;
  touch_pages(cells, start, std::min(start + count, length));
  if (start + count > length) touch_pages(cells, 0, start + count - length);
}

}  // namespace

void ring_prefault(RingStorage& ring, std::uint64_t write_position, std::uint64_t ahead) {
  const std::uint64_t capacity = ring.capacity();
  if (capacity == 0 || ring_prefault_done(ring)) return;
  std::atomic<std::uint64_t>& origin_cell = RingAccess::prefault_origin(ring);
  std::atomic<std::uint64_t>& until_cell = RingAccess::prefaulted_until(ring);
  std::uint64_t origin = origin_cell.load(std::memory_order_relaxed);
  if (origin == kMaxU64) {
    origin = write_position;
    origin_cell.store(origin, std::memory_order_relaxed);
    until_cell.store(origin, std::memory_order_relaxed);
  }
  const std::uint64_t from = std::max(write_position, until_cell.load(std::memory_order_relaxed));
  // Past one whole lap from the origin every cell has been touched.
  const std::uint64_t to = std::min(kovra::saturating_add(write_position, ahead),
                                    kovra::saturating_add(origin, capacity));
  if (from >= to) return;
  for (std::uint64_t c = 0; c < ring.channels(); ++c) {
    touch_positions(RingAccess::samples(ring, c), capacity, 1, 1, from, to);
  }
  touch_positions(RingAccess::table(ring, RingLevel::Peaks64), 4 * (capacity / kSmallPeakBlock),
                  kSmallPeakBlock, 4, from, to);
  touch_positions(RingAccess::table(ring, RingLevel::Peaks4096), 4 * (capacity / kLargePeakBlock),
                  kLargePeakBlock, 4, from, to);
  until_cell.store(to, std::memory_order_relaxed);
}

bool ring_prefault_done(const RingStorage& ring) {
  const std::uint64_t origin = RingAccess::prefault_origin(ring).load(std::memory_order_relaxed);
  return origin != kMaxU64 &&
         RingAccess::prefaulted_until(ring).load(std::memory_order_relaxed) - origin >=
             ring.capacity();
}

std::shared_ptr<RingStorage> ring_try_new(std::uint64_t channels, std::uint64_t capacity,
                                          std::uint64_t generation) {
  channels = std::clamp<std::uint64_t>(channels, 1, 2);
  if (capacity % kRingGranule != 0) {
    if (capacity > kMaxU64 - kRingGranule) return nullptr;
    capacity = align_down(capacity, kRingGranule) + kRingGranule;
  }
  // Two channels of floats must be addressable; anything larger cannot be allocated anyway.
  if (capacity > kMaxU64 / (2 * sizeof(float))) return nullptr;
  try {
    return std::make_shared<RingStorage>(channels, capacity, generation);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<RingStorage> ring_new(std::uint64_t channels, std::uint64_t capacity,
                                      std::uint64_t generation) {
  std::shared_ptr<RingStorage> ring = ring_try_new(channels, capacity, generation);
  if (!ring) out_of_memory(std::clamp<std::uint64_t>(channels, 1, 2), capacity);
  return ring;
}

void ring_cells_fold(const RingStorage& ring, RingLevel level, std::uint64_t cell,
                     std::uint64_t count, std::uint64_t channel, MinMax& into) {
  const std::uint64_t c = std::min(channel, ring.channels() - 1);
  // A sample is one cell; a table entry four (min left, max left, min right, max right).
  const bool samples = level == RingLevel::Samples;
  const float* unit = samples ? RingAccess::samples(ring, c) + cell
                              : RingAccess::table(ring, level) + 4 * cell + 2 * c;
  const std::uint64_t stride = samples ? 1 : 4;
  const std::uint64_t max_at = samples ? 0 : 1;
  for (std::uint64_t k = 0; k < count; ++k, unit += stride) {
    into.min = take_min(into.min, load_cell(unit[0]));
    into.max = take_max(into.max, load_cell(unit[max_at]));
  }
}

MinMax ring_units_minmax(const RingStorage& ring, RingLevel level, RingUnits units,
                         std::uint64_t channel) {
  MinMax result;
  const std::uint64_t cells =
      level == RingLevel::Samples ? ring.capacity() : ring.peak_entries(level);
  if (units.first > units.last || cells == 0) return result;
  // One division for the first unit; the rest follow it, wrapping once at most.
  const std::uint64_t cell = units.first % cells;
  const std::uint64_t count = std::min(units.last - units.first, cells - 1) + 1;
  const std::uint64_t before_end = std::min(count, cells - cell);
  ring_cells_fold(ring, level, cell, before_end, channel, result);
  ring_cells_fold(ring, level, 0, count - before_end, channel, result);
  return result;
}

MinMax ring_range_minmax(const RingStorage& ring, RingLevel level, std::uint64_t start,
                         std::uint64_t end, std::uint64_t channel) {
  return ring_units_minmax(ring, level, ring_range_units(ring, level, start, end), channel);
}

namespace {

// Recomputes every peak block that touches [from, to) from the positions of that block at or
// above `floor` (floor <= from), and below `to`. ring_rebuild_peaks is floor == from; the
// resize and the take-over pass a lower floor so blocks cut by a chunk border come out whole.
void rebuild_peaks(RingStorage& ring, std::uint64_t floor, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t capacity = ring.capacity();
  if (from >= to || capacity == 0) return;
  RingAccess::note_rewrite(ring);
  // Blocks more than a ring length back share cells with newer ones, which win anyway.
  from = std::max(from, to - std::min(to, capacity));
  floor = std::min(floor, from);
  const float* left = RingAccess::samples(ring, 0);
  const float* right = RingAccess::samples(ring, ring.channels() - 1);
  float* table64 = RingAccess::table(ring, RingLevel::Peaks64);
  const std::uint64_t entries64 = ring.peak_entries(RingLevel::Peaks64);
  for (std::uint64_t k = from / kSmallPeakBlock; k <= (to - 1) / kSmallPeakBlock; ++k) {
    const std::uint64_t begin = std::max(floor, k * kSmallPeakBlock);
    const std::uint64_t stop = std::min(k * kSmallPeakBlock + kSmallPeakBlock, to);
    PeakEntry entry = kEmptyPeak;
    std::uint64_t index = begin % capacity;  // a block never wraps: capacity is a multiple
    for (std::uint64_t p = begin; p < stop; ++p, ++index) {
      absorb(entry, load_cell(left[index]), load_cell(right[index]));
    }
    float* cells = table64 + 4 * (k % entries64);
    for (std::size_t i = 0; i < 4; ++i) store_cell(cells[i], entry[i]);
  }
  const std::uint64_t per_large = kLargePeakBlock / kSmallPeakBlock;
  for (std::uint64_t big = from / kLargePeakBlock; big <= (to - 1) / kLargePeakBlock; ++big) {
    const std::uint64_t first = std::max(big * per_large, floor / kSmallPeakBlock);
    const std::uint64_t last =
        std::min(big * per_large + per_large - 1, (to - 1) / kSmallPeakBlock);
    PeakEntry entry = kEmptyPeak;
    for (std::uint64_t k = first; k <= last; ++k) {
      const float* small = table64 + 4 * (k % entries64);
      merge(entry,
            {load_cell(small[0]), load_cell(small[1]), load_cell(small[2]), load_cell(small[3])});
    }
    ring.store_peak(RingLevel::Peaks4096, big, entry);
  }
}

// Copies positions [from, to) of every channel of `into` from channel min(i, channels - 1) of
// `source`, split where either ring wraps.
void copy_frames(const RingStorage& source, RingStorage& into, std::uint64_t from,
                 std::uint64_t to) {
  const std::uint64_t source_capacity = source.capacity();
  const std::uint64_t into_capacity = into.capacity();
  for (std::uint64_t channel = 0; channel < into.channels(); ++channel) {
    const float* src = RingAccess::samples(source, std::min(channel, source.channels() - 1));
    float* dst = RingAccess::samples(into, channel);
    std::uint64_t p = from;
    while (p < to) {
      const std::uint64_t s = p % source_capacity;
      const std::uint64_t d = p % into_capacity;
      const std::uint64_t run = std::min({to - p, source_capacity - s, into_capacity - d});
      for (std::uint64_t i = 0; i < run; ++i) {
        store_sample_cell(dst[d + i], load_cell(src[s + i], std::memory_order_acquire));
      }
      p += run;
    }
  }
}

void zero_frames(RingStorage& ring, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t channel = 0; channel < ring.channels(); ++channel) {
    float* cells = RingAccess::samples(ring, channel);
    for (std::uint64_t p = from; p < to; ++p) store_sample_cell(cells[p % ring.capacity()], 0.0f);
  }
}

// First position of `source` whose cell may have been overwritten since it was read: every
// position below claim - capacity. The copy's acquire loads order this read after them.
std::uint64_t overwritten_below(const RingStorage& source) {
  return sub_or_zero(source.write_claim(), source.capacity());
}

}  // namespace

void ring_rebuild_peaks(RingStorage& ring, std::uint64_t start, std::uint64_t end) {
  rebuild_peaks(ring, start, start, end);
}

float ring_record(RingStorage& ring, RingPeakState& peaks, std::uint64_t position,
                  const PlanarInput& input, float* out_left, float* out_right) {
  const std::uint64_t capacity = ring.capacity();
  if (input.frames == 0 || capacity == 0) return 0.0f;
  RingAccess::claim(ring, position, position + input.frames);
  record_pass_fence();  // the claim is visible before any cell of this chunk changes
  float* left = RingAccess::samples(ring, 0);
  float* right = ring.channels() == 2 ? RingAccess::samples(ring, 1) : nullptr;
  float* table64 = RingAccess::table(ring, RingLevel::Peaks64);
  float* table4096 = RingAccess::table(ring, RingLevel::Peaks4096);
  // Capacity is a multiple of 4096, so the cell index and the position agree modulo 64 and
  // 4096, a 64-frame run never crosses the end of the ring, and block numbers modulo the table
  // sizes follow the cell index.
  std::uint64_t index = position % capacity;
  peaks.block4096 = without_nan(peaks.block4096);
  peaks.block64 = without_nan(peaks.block64);
  float input_peak = 0.0f;
  // At most two stretches: up to the ring's end, and on from its start.
  for (std::size_t done = 0; done < input.frames;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(input.frames - done, capacity - index));
    const PassTargets targets{left + index, right == nullptr ? nullptr : right + index,
                              out_left == nullptr ? nullptr : out_left + done,
                              out_right == nullptr ? nullptr : out_right + done};
    const BlockTargets blocks{table64 + 4 * (index / kSmallPeakBlock),
                              table4096 + 4 * (index / kLargePeakBlock),
                              static_cast<std::size_t>(index % kSmallPeakBlock),
                              static_cast<std::size_t>(index % kLargePeakBlock / kSmallPeakBlock),
                              peaks.block64.data(),
                              peaks.block4096.data()};
    input_peak = std::max(input_peak,
                          record_blocks(input.left + done, input.right + done, n, targets, blocks));
    done += n;
    index += n;
    if (index == capacity) index = 0;
  }
  // The cells are visible before anything the caller publishes next (the write position).
  record_pass_fence();
  return input_peak;
}

void ring_record(RingStorage& ring, RingPeakState& peaks, std::uint64_t position,
                 std::span<const StereoFrame> frames) {
  // Planar in pieces that fit on the stack.
  constexpr std::size_t kPiece = 256;
  std::array<float, kPiece> left;
  std::array<float, kPiece> right;
  for (std::size_t done = 0; done < frames.size();) {
    const std::size_t n = std::min(kPiece, frames.size() - done);
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = frames[done + i].left;
      right[i] = frames[done + i].right;
    }
    ring_record(ring, peaks, position + done, PlanarInput{left.data(), right.data(), n});
    done += n;
  }
}

void ring_adopt(RingStorage& adopted, RingStorage& previous, std::uint64_t write_count,
                RingPeakState& peaks) {
  peaks = RingPeakState{};
  if (&adopted == &previous) return;
  // Nothing more is recorded into the previous ring: a reader that still holds it must not read
  // the positions recorded into the adopted one from now on.
  ring_seal(previous, write_count);
  const std::uint64_t capacity = adopted.capacity();
  if (capacity == 0 || previous.capacity() == 0) {
    RingAccess::set_held_until(adopted, kMaxU64);
    return;
  }
  const std::uint64_t window = sub_or_zero(write_count, capacity);
  const std::uint64_t from = std::max(
      adopted.filled_until(), sub_or_zero(write_count, std::min(capacity, previous.capacity())));
  if (from < write_count) {
    RingAccess::claim(adopted, from, write_count);
    // Frames the previous ring no longer holds cannot be recovered: leave silence, not the stale
    // cells of older positions.
    const std::uint64_t gap_from = std::max(adopted.filled_until(), window);
    zero_frames(adopted, gap_from, from);
    copy_frames(previous, adopted, from, write_count);
    rebuild_peaks(adopted, std::max(adopted.filled_from(), window), std::min(gap_from, from),
                  write_count);
  }
  // Everything up to the write count is in place: from now on the write position bounds readers.
  RingAccess::set_held_until(adopted, kMaxU64);
  // The blocks in progress continue where the previous ring left them.
  const std::uint64_t last_channel = adopted.channels() - 1;
  for (std::uint64_t p = align_down(write_count, kSmallPeakBlock); p < write_count; ++p) {
    absorb(peaks.block64, adopted.sample(0, p), adopted.sample(last_channel, p));
  }
  const std::uint64_t first_block = align_down(write_count, kLargePeakBlock) / kSmallPeakBlock;
  for (std::uint64_t k = first_block; k < write_count / kSmallPeakBlock; ++k) {
    merge(peaks.block4096, adopted.peak(RingLevel::Peaks64, k));
  }
}

namespace {

// One resize's copy of `source` into `target`: positions copied so far and the first position
// known not to be overwritten in the source while it was read.
class ResizeCopy {
 public:
  ResizeCopy(const RingStorage& source, RingStorage& target, std::uint64_t start)
      : source_(source), target_(target), start_(start), until_(start), trusted_from_(start) {}

  std::uint64_t until() const { return until_; }
  std::uint64_t trusted_from() const { return trusted_from_; }

  // Copies [max(until, to - keep), to) in chunks; false when cancelled.
  bool extend(std::uint64_t to, std::uint64_t keep, const std::function<bool()>& cancelled) {
    std::uint64_t pos = std::max(until_, sub_or_zero(to, keep));
    // A stretch the source no longer holds was skipped: nothing below it is trustworthy.
    if (pos > until_) trusted_from_ = std::max(trusted_from_, pos);
    while (pos < to) {
      if (cancelled()) return false;
      const std::uint64_t chunk_end = std::min(to, align_down(pos, kCopyChunk) + kCopyChunk);
      copy_frames(source_, target_, pos, chunk_end);
      // Re-read the source's claim after the copy: frames the audio thread wrote meanwhile
      // overwrote the oldest positions, which must not reach the new ring as old audio.
      trusted_from_ = std::max(trusted_from_, std::min(chunk_end, overwritten_below(source_)));
      rebuild_peaks(target_, start_, pos, chunk_end);
      pos = chunk_end;
    }
    until_ = std::max(until_, to);
    return true;
  }

  // Silences every position of the target's window that holds no trustworthy frame, repairs
  // their peaks and records what the target holds.
  void finish() {
    const std::uint64_t window = sub_or_zero(until_, target_.capacity());
    const std::uint64_t zero_from = std::max(start_, window);
    const std::uint64_t filled_from =
        std::min(until_, std::max({trusted_from_, window, source_.filled_from()}));
    if (zero_from < filled_from) {
      zero_frames(target_, zero_from, filled_from);
      const std::uint64_t repair_to =
          std::min(until_, align_down(filled_from, kLargePeakBlock) + kLargePeakBlock);
      rebuild_peaks(target_, start_, zero_from, repair_to);
    }
    RingAccess::set_filled(target_, filled_from, until_);
  }

 private:
  const RingStorage& source_;
  RingStorage& target_;
  std::uint64_t start_;
  std::uint64_t until_;
  std::uint64_t trusted_from_;
};

// Up to where `source` holds the recording (write_position() is an acquire load).
std::uint64_t readable_until(const RingHome& home, const RingStorage& source) {
  return ring_readable_until(source, home.write_position());
}

}  // namespace

ResizeOutcome resize_ring(RingHome& home, std::uint64_t capacity, std::uint64_t channels,
                          const std::function<bool()>& cancelled) {
  if (cancelled()) return ResizeOutcome::Cancelled;
  const std::shared_ptr<RingStorage> old = home.load_ring();
  if (!old) return ResizeOutcome::Superseded;
  if (old->capacity() == capacity && old->channels() == channels) {
    home.clear_requested_capacity();
    return ResizeOutcome::Unchanged;
  }
  std::shared_ptr<RingStorage> next = ring_try_new(channels, capacity, old->generation() + 1);
  // The recording goes on in the ring it has; the request stays, so it is not posted again
  // until another size is wanted.
  if (!next) return ResizeOutcome::OutOfMemory;
  if (cancelled()) return ResizeOutcome::Cancelled;
  if (old->capacity() != 0) {
    const std::uint64_t keep = std::min(old->capacity(), next->capacity());
    std::uint64_t until = readable_until(home, *old);
    ResizeCopy copy(*old, *next, sub_or_zero(until, keep));
    if (!copy.extend(until, keep, cancelled)) return ResizeOutcome::Cancelled;
    // Catch up with what was recorded during the copy, so the audio thread's remainder in
    // ring_adopt is a few blocks instead of everything recorded while a large ring was copied.
    for (int round = 0; round < kCatchUpRounds; ++round) {
      const std::uint64_t now = readable_until(home, *old);
      if (now <= copy.until()) break;
      if (!copy.extend(now, keep, cancelled)) return ResizeOutcome::Cancelled;
      if (now - until <= kCatchUpSlack) break;
      until = now;
    }
    copy.finish();
    // The writer goes on from where the copy ends: map those pages in now, not on its thread.
    ring_prefault(*next, copy.until());
  }
  if (cancelled()) return ResizeOutcome::Cancelled;
  const bool installed = home.replace_ring(old.get(), std::move(next));
  // Superseded: the ring installed meanwhile may have another size than wanted; with the
  // request cleared the audio thread asks again instead of waiting for a resize that is gone.
  home.clear_requested_capacity();
  return installed ? ResizeOutcome::Resized : ResizeOutcome::Superseded;
}

std::shared_ptr<RingStorage> ring_install(RingHome& home, std::uint64_t channels,
                                          std::uint64_t capacity) {
  std::shared_ptr<RingStorage> next = ring_try_new(channels, capacity, 0);
  if (!next) return nullptr;
  for (;;) {
    const std::shared_ptr<RingStorage> current = home.load_ring();
    // The ring is not published yet, so its generation can still be set.
    RingAccess::set_generation(*next, current ? current->generation() + 1 : 0);
    if (home.replace_ring(current.get(), next)) return next;
  }
}

}  // namespace quorvane

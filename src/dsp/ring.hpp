// The continuous recording: the newest frames of one or two channels with min/max tables per
// 64 and per 4096 frames, so a waveform of minutes of audio is drawn from a few entries.
//
// The audio thread writes samples and peak entries in place while the editor, the spectral job
// and a resize read them without locks. Every cell is therefore touched through std::atomic_ref
// accesses (relaxed, or release/acquire for samples where a resize needs the order): on x86-64
// they compile to the same plain loads and stores as ordinary floats, and ThreadSanitizer sees
// atomics instead of races. The one exception is the recording pass on x86-64, whose plain
// vector stores never tear a cell and reach other threads in program order (record_pass.hpp).
// A reader may see a sample or an entry before or after the writer updates it; it bounds what
// it reads by the published write position.
//
// Positions are absolute frame counts of the recording; position p lives in cell p mod capacity.
//
// The arrays are fresh zero pages: nothing writes them before the recording does, so a ring of
// any length is ready at once and holds resident memory only for what has been recorded.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>

#include "platform/compute/zeroed_memory.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/swap_slot.hpp"
#include "src/dsp/frame.hpp"

namespace quorvane {

// Every capacity is a multiple of this (and so of both peak block sizes).
inline constexpr std::uint64_t kRingGranule = 4096;
inline constexpr std::uint64_t kSmallPeakBlock = 64;
inline constexpr std::uint64_t kLargePeakBlock = 4096;

// One peak-table entry or running block: min left, max left, min right, max right.
using PeakEntry = std::array<float, 4>;
inline constexpr PeakEntry kEmptyPeak{
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

struct MinMax {
  float min = std::numeric_limits<float>::infinity();
  float max = -std::numeric_limits<float>::infinity();
};

// What ring_range_minmax reads: raw samples, the 64-frame table or the 4096-frame table.
enum class RingLevel : std::uint8_t { Samples = 0, Peaks64 = 1, Peaks4096 = 2 };

// The writer's running peaks of the 64- and 4096-frame blocks it is filling. The audio thread
// keeps one between chunks; ring_adopt seeds it for a ring taken over mid-block.
struct RingPeakState {
  PeakEntry block64 = kEmptyPeak;
  PeakEntry block4096 = kEmptyPeak;
};

class RingStorage {
 public:
  // Use ring_try_new or ring_new: they normalise the arguments and handle running out of memory.
  RingStorage(std::uint64_t channels, std::uint64_t capacity, std::uint64_t generation);
  RingStorage(const RingStorage&) = delete;
  RingStorage& operator=(const RingStorage&) = delete;

  std::uint64_t channels() const { return channels_; }
  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t generation() const { return generation_; }
  // Number of entries of a peak table (capacity / block size); 0 for RingLevel::Samples.
  std::uint64_t peak_entries(RingLevel level) const;

  // Sample of `channel` (< channels) at absolute `position`; capacity must not be 0.
  float sample(std::uint64_t channel, std::uint64_t position) const;
  void store_sample(std::uint64_t channel, std::uint64_t position, float value);
  // Entry of absolute block number `block` of a peak table (block mod entries).
  PeakEntry peak(RingLevel level, std::uint64_t block) const;
  void store_peak(RingLevel level, std::uint64_t block, const PeakEntry& entry);

  // For a ring built by resize_ring: the absolute positions [filled_from, filled_until) that it
  // received from the ring it replaced. Written before the ring is published, read-only after.
  // A fresh ring has both 0. ring_adopt copies what was recorded from filled_until onwards.
  std::uint64_t filled_from() const { return filled_from_; }
  std::uint64_t filled_until() const { return filled_until_; }

  // End (exclusive) of the positions the writer has started to write. Raised before the samples
  // are stored (ring_record, ring_adopt; samples are stored with release order), so a reader
  // that copied samples with acquire loads and then reads it knows which of the older positions
  // may have been overwritten meanwhile.
  std::uint64_t write_claim() const;

  // How often cells below the claim were written again: store_sample, store_peak, a rebuild of
  // peak entries, or a ring_record that starts below the claim (tools and tests; the recorder
  // only writes on from its claim). A reader that keeps what it read of positions below the claim
  // reads them again when this changed.
  std::uint64_t rewrites() const;

 private:
  friend struct RingAccess;

  std::uint64_t channels_;
  std::uint64_t capacity_;
  std::uint64_t generation_;
  std::uint64_t filled_from_ = 0;
  std::uint64_t filled_until_ = 0;
  std::atomic<std::uint64_t> write_claim_{0};
  std::atomic<std::uint64_t> rewrites_{0};
  // Bound of ring_readable_until: the largest u64 while the writer records into this ring (the
  // published write position then bounds readers); a resized ring's filled_until until the
  // writer has taken it over; where the writer stopped once it left this ring.
  std::atomic<std::uint64_t> held_until_{~std::uint64_t{0}};
  // ring_prefault's progress: the first position it mapped in, and how far it got.
  std::atomic<std::uint64_t> prefault_origin_{~std::uint64_t{0}};
  std::atomic<std::uint64_t> prefaulted_until_{0};
  kovra::ZeroedArray<float> samples_;    // channel-major: channel c at c * capacity
  kovra::ZeroedArray<float> peaks64_;    // 4 values per 64-frame block
  kovra::ZeroedArray<float> peaks4096_;  // 4 values per 4096-frame block
};

// A ring of `channels` (0 -> 1, above 2 -> 2) and `capacity` rounded up to a multiple of 4096,
// every cell 0.0, or null when the memory cannot be had (a larger "Buffer Length" than the
// machine or its memory limit allows). Nothing is written here: the cells are fresh zero pages,
// which the first recording into them maps in (a page per 1024 frames of a channel).
std::shared_ptr<RingStorage> ring_try_new(std::uint64_t channels, std::uint64_t capacity,
                                          std::uint64_t generation);

// The same for rings that cannot be done without (the small first ring of a recorder): running
// out of memory ends the process.
std::shared_ptr<RingStorage> ring_new(std::uint64_t channels, std::uint64_t capacity,
                                      std::uint64_t generation);

// Up to where (exclusive) a reader may read `ring`, given the write position it loaded (with an
// acquire load) after it loaded the ring: the write position itself, unless the ring is one a
// resize installed that the writer has not taken over yet (it then holds only what the resize
// copied), or one the writer has left (it holds only what was recorded into it). Every reader of
// a ring taken from the recorder's slot bounds what it reads by this.
std::uint64_t ring_readable_until(const RingStorage& ring, std::uint64_t write_position);

// Extremes of one channel (clamped to channels - 1) over positions [start, end); +inf/-inf for
// an empty range. Levels 1 and 2 read whole table blocks, so the result covers every block the
// range touches. A range longer than the ring reads each cell once.
MinMax ring_range_minmax(const RingStorage& ring, RingLevel level, std::uint64_t start,
                         std::uint64_t end, std::uint64_t channel);

// The units ring_range_minmax reads for [start, end): absolute sample positions, or absolute
// block numbers of a peak table, first..last (first > last: none). Unit u lives in cell
// u mod the level's cell count (capacity, or peak_entries).
struct RingUnits {
  std::uint64_t first = 1;
  std::uint64_t last = 0;
  bool operator==(const RingUnits&) const = default;
};
// Inline: a waveform cache asks once per column.
inline RingUnits ring_range_units(const RingStorage& ring, RingLevel level, std::uint64_t start,
                                  std::uint64_t end) {
  const std::uint64_t capacity = ring.capacity();
  if (start >= end || capacity == 0) return RingUnits{};
  if (level == RingLevel::Samples) {
    // Reading a cell again cannot change an extreme, so a longer range reads each cell once.
    return RingUnits{std::max(start, end - std::min(end, capacity)), end - 1};
  }
  // Both block sizes are powers of two: shifts, where a division by either would be a
  // division instruction per column.
  const int shift = level == RingLevel::Peaks64 ? std::countr_zero(kSmallPeakBlock)
                                                : std::countr_zero(kLargePeakBlock);
  const std::uint64_t entries = ring.capacity() >> shift;
  const std::uint64_t last = (end - 1) >> shift;
  std::uint64_t first = start >> shift;
  if (last - first >= entries) first = last - entries + 1;
  return RingUnits{first, last};
}

// Extremes of one channel over those units (ring_range_minmax is this of ring_range_units);
// more units than the level has cells read each cell once.
MinMax ring_units_minmax(const RingStorage& ring, RingLevel level, RingUnits units,
                         std::uint64_t channel);
// Takes the values of one channel (clamped to channels - 1) in cells cell .. cell + count - 1
// of a level (within it: samples, or entries of a peak table) into `into`, in that order.
void ring_cells_fold(const RingStorage& ring, RingLevel level, std::uint64_t cell,
                     std::uint64_t count, std::uint64_t channel, MinMax& into);

// Recomputes both peak tables over positions [start, end) from the samples; a block only partly
// inside the range gets the extremes of its part inside.
void ring_rebuild_peaks(RingStorage& ring, std::uint64_t start, std::uint64_t end);

// One chunk of host input on its way into the ring: planar channels of `frames` raw samples
// (`right` may be `left` for a one-column signal).
struct PlanarInput {
  const float* left = nullptr;
  const float* right = nullptr;
  std::size_t frames = 0;
};

// The audio thread's write, in one pass per 64-frame run (record_pass): sanitises every sample
// (sanitize_sample), stores the frames at positions position, position + 1, ..., keeps the peak
// tables current through `peaks` (an entry is stored when its block completes) and stores the
// sanitised frames into `out_left` / `out_right` when they are given. A one-channel ring stores
// the left values; its right peak pair still follows the right values. Returns the largest
// sanitised magnitude (the input peak). Never allocates, never blocks.
float ring_record(RingStorage& ring, RingPeakState& peaks, std::uint64_t position,
                  const PlanarInput& input, float* out_left = nullptr, float* out_right = nullptr);

// The same for interleaved frames (tests, benchmarks and tools).
void ring_record(RingStorage& ring, RingPeakState& peaks, std::uint64_t position,
                 std::span<const StereoFrame> frames);

// The audio thread's take-over of a ring that a resize swapped in: copies what was recorded into
// `previous` from adopted.filled_until() up to `write_count` (the frames the resize could not
// see), fixes the peak entries of that stretch and seeds `peaks` for the blocks in progress, so
// recording goes on without a gap. Readers of `previous` are bounded to `write_count` from now
// on, readers of `adopted` by the write position once the copy is in. Costs a copy of those
// frames only; never allocates.
void ring_adopt(RingStorage& adopted, RingStorage& previous, std::uint64_t write_count,
                RingPeakState& peaks);

// Bounds readers of a ring the writer leaves without handing it on (preparation replaces it):
// ring_readable_until answers at most `until` from now on.
void ring_seal(RingStorage& ring, std::uint64_t until);

// How far ahead of the write position ring_prefault maps pages in (about 5 s at 48 kHz), and
// the stride at which the audio thread asks for more (so it never catches up with it).
inline constexpr std::uint64_t kPrefaultAhead = std::uint64_t{1} << 18;
inline constexpr std::uint64_t kPrefaultStride = std::uint64_t{1} << 16;

// Maps in the pages of every cell the positions [write_position, write_position + ahead) use
// (samples and both peak tables), so the audio thread's first write to them does not stop for a
// page fault: a fresh page costs a fault whoever touches it first, and a virtualised machine
// takes tens of microseconds for one. Each cell is touched with an atomic compare-and-swap of
// its own value, which leaves a concurrent write intact. Stops for good once every cell of the
// ring was touched. For one thread at a time (the drain and resize jobs, which are serial).
void ring_prefault(RingStorage& ring, std::uint64_t write_position,
                   std::uint64_t ahead = kPrefaultAhead);

// Whether ring_prefault has touched every cell once.
bool ring_prefault_done(const RingStorage& ring);

// Where the current ring lives and what a resize needs of it (RecorderShared provides it).
class RingHome {
 public:
  virtual ~RingHome() = default;
  // A counted reference to the current ring (null only before the first ring is installed).
  virtual std::shared_ptr<RingStorage> load_ring() const = 0;
  // Installs `next` only while the home still holds `expected` (null: holds none); true when it
  // did. The home's reference to the replaced ring is released the way its readers need.
  virtual bool replace_ring(const RingStorage* expected, std::shared_ptr<RingStorage> next) = 0;
  // The write count the audio thread published after its last chunk (acquire load).
  virtual std::uint64_t write_position() const = 0;
  // No resize is outstanding any more (requested capacity back to 0).
  virtual void clear_requested_capacity() = 0;
};

// The home of a recorder's ring: its shared ring slot, the write position the audio thread
// publishes (with a release store after each chunk) and the outstanding resize request.
class SlotRingHome final : public RingHome {
 public:
  SlotRingHome(kovra::SwapSlot<RingStorage>& slot, const std::atomic<std::uint64_t>& write_position,
               std::atomic<std::uint64_t>& requested_capacity)
      : slot_(slot), write_position_(write_position), requested_capacity_(requested_capacity) {}

  std::shared_ptr<RingStorage> load_ring() const override { return slot_.load(); }
  bool replace_ring(const RingStorage* expected, std::shared_ptr<RingStorage> next) override {
    // The slot hands the replaced ring back after its readers are done; dropping it here frees
    // it only when the audio thread no longer holds it either.
    return slot_.swap_if(expected, std::move(next)).first;
  }
  std::uint64_t write_position() const override {
    return write_position_.load(std::memory_order_acquire);
  }
  void clear_requested_capacity() override {
    requested_capacity_.store(0, std::memory_order_relaxed);
  }

 private:
  kovra::SwapSlot<RingStorage>& slot_;
  const std::atomic<std::uint64_t>& write_position_;
  std::atomic<std::uint64_t>& requested_capacity_;
};

enum class ResizeOutcome : std::uint8_t {
  Resized,      // the new ring is installed; the caller drains the retired rings
  Unchanged,    // the ring already had that capacity and channel count
  Cancelled,    // `cancelled` said stop; nothing changed
  Superseded,   // another ring was installed meanwhile; the copy was dropped
  OutOfMemory,  // the new ring could not be allocated; the current one stays
};

// Builds a ring of the given size with the newest frames of the current one and installs it,
// provided the home still holds the ring it copied from. Frames the audio thread overwrote in
// the old ring while they were copied are left out (zero), never mixed in. `cancelled` is asked
// between copy steps. Runs on a worker thread; two resizes of one home must not overlap.
ResizeOutcome resize_ring(RingHome& home, std::uint64_t capacity, std::uint64_t channels,
                          const std::function<bool()>& cancelled);

// Installs a fresh ring whatever the home holds, with a generation one above the ring it
// replaces (so generations stay unique even when a resize finishes at the same moment), and
// returns it; null, with nothing changed, when the ring cannot be allocated. For preparation,
// which swaps a new ring in directly.
std::shared_ptr<RingStorage> ring_install(RingHome& home, std::uint64_t channels,
                                          std::uint64_t capacity);

}  // namespace quorvane

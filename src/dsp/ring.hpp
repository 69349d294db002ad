// The continuous recording: the newest frames of one or two channels with min/max tables per
// 64 and per 4096 frames, so a waveform of minutes of audio is drawn from a few entries.
//
// The audio thread writes samples and peak entries in place while the editor, the spectral job
// and a resize read them without locks. Every cell is therefore touched only through
// std::atomic_ref accesses (relaxed, or release/acquire for samples where a resize needs the
// order): on x86-64 they compile to the same plain loads and stores as ordinary floats, and
// ThreadSanitizer sees atomics instead of races. A reader may see a sample or an entry before
// or after the writer updates it; it bounds what it reads by the published write position.
//
// Positions are absolute frame counts of the recording; position p lives in cell p mod capacity.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>

#include "platform/swap_slot.hpp"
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
  // Use ring_new: it normalises the arguments and ends the process when memory runs out.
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

 private:
  friend struct RingAccess;

  std::uint64_t channels_;
  std::uint64_t capacity_;
  std::uint64_t generation_;
  std::uint64_t filled_from_ = 0;
  std::uint64_t filled_until_ = 0;
  std::atomic<std::uint64_t> write_claim_{0};
  std::unique_ptr<float[]> samples_;    // channel-major: channel c at c * capacity
  std::unique_ptr<float[]> peaks64_;    // 4 values per 64-frame block
  std::unique_ptr<float[]> peaks4096_;  // 4 values per 4096-frame block
};

// A ring of `channels` (0 -> 1, above 2 -> 2) and `capacity` rounded up to a multiple of 4096,
// every cell 0.0. The arrays are written here, off the audio thread, so the first write to a
// page never faults inside the audio callback. Running out of memory ends the process.
std::shared_ptr<RingStorage> ring_new(std::uint64_t channels, std::uint64_t capacity,
                                      std::uint64_t generation);

// Extremes of one channel (clamped to channels - 1) over positions [start, end); +inf/-inf for
// an empty range. Levels 1 and 2 read whole table blocks, so the result covers every block the
// range touches. A range longer than the ring reads each cell once.
MinMax ring_range_minmax(const RingStorage& ring, RingLevel level, std::uint64_t start,
                         std::uint64_t end, std::uint64_t channel);

// Recomputes both peak tables over positions [start, end) from the samples; a block only partly
// inside the range gets the extremes of its part inside.
void ring_rebuild_peaks(RingStorage& ring, std::uint64_t start, std::uint64_t end);

// The audio thread's write: stores `frames` at positions position, position + 1, ... and keeps
// the peak tables current through `peaks` (an entry is stored when its block completes). A
// one-channel ring stores the left values; its right peak pair still follows the right values.
// Never allocates, never blocks.
void ring_record(RingStorage& ring, RingPeakState& peaks, std::uint64_t position,
                 std::span<const StereoFrame> frames);

// The audio thread's take-over of a ring that a resize swapped in: copies what was recorded into
// `previous` from adopted.filled_until() up to `write_count` (the frames the resize could not
// see), fixes the peak entries of that stretch and seeds `peaks` for the blocks in progress, so
// recording goes on without a gap. Costs a copy of those frames only; never allocates.
void ring_adopt(RingStorage& adopted, const RingStorage& previous, std::uint64_t write_count,
                RingPeakState& peaks);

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
  Resized,     // the new ring is installed; the caller drains the retired rings
  Unchanged,   // the ring already had that capacity and channel count
  Cancelled,   // `cancelled` said stop; nothing changed
  Superseded,  // another ring was installed meanwhile; the copy was dropped
};

// Builds a ring of the given size with the newest frames of the current one and installs it,
// provided the home still holds the ring it copied from. Frames the audio thread overwrote in
// the old ring while they were copied are left out (zero), never mixed in. `cancelled` is asked
// between copy steps. Runs on a worker thread; two resizes of one home must not overlap.
ResizeOutcome resize_ring(RingHome& home, std::uint64_t capacity, std::uint64_t channels,
                          const std::function<bool()>& cancelled);

// Installs a fresh ring whatever the home holds, with a generation one above the ring it
// replaces (so generations stay unique even when a resize finishes at the same moment), and
// returns it. For preparation, which swaps a new ring in directly.
std::shared_ptr<RingStorage> ring_install(RingHome& home, std::uint64_t channels,
                                          std::uint64_t capacity);

}  // namespace quorvane

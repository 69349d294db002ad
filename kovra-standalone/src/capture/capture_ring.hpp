// Captured frames on their way from a capture source to the output callback: a bounded
// lock-free ring of fixed-size frames that drops its oldest frame when full, so a consumer that
// falls behind loses old audio rather than blocking a producer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/mpmc_queue.hpp"

namespace kovra::standalone {

// One captured frame; slot i holds capture channel i. Up to 16 channels are carried.
inline constexpr std::size_t kCaptureFrameSlots = 16;
using CaptureFrame = std::array<float, kCaptureFrameSlots>;

// Two seconds at the output rate (at most 131072 frames), and never less than two of the largest
// output blocks: the callback drains a block or a few per call, so a ring shorter than a block
// would throw away most of every block's worth of input before the callback got to it. The two
// seconds cover the output stream falling behind on a busy machine: a sound server starved for a
// while hands over the capture it held back in one burst, while the output stream comes back
// only at its own pace, and the ring holds the difference until the callback has worked it off
// instead of dropping it. Blocks count up to 65536 frames. At least one frame. Zero, negative
// and NaN rates count as 0.
std::size_t capture_ring_capacity(double sample_rate, std::uint64_t max_block = 0);

class CaptureRing {
 public:
  explicit CaptureRing(double sample_rate, std::uint64_t max_block = 0)
      : queue_(capture_ring_capacity(sample_rate, max_block)) {}

  std::size_t capacity() const { return queue_.capacity(); }

  // Never blocks and never fails: a full ring drops its oldest frame (and counts it).
  void push(const CaptureFrame& frame) noexcept {
    pushed_.fetch_add(1, std::memory_order_relaxed);
    if (queue_.force_push(frame)) dropped_.fetch_add(1, std::memory_order_relaxed);
  }
  std::optional<CaptureFrame> try_pop() noexcept { return queue_.try_pop(); }
  std::size_t size_approx() const noexcept { return queue_.size_approx(); }
  // Frames pushed since the ring was made: a capture that delivers leaves it growing.
  std::uint64_t pushed() const noexcept { return pushed_.load(std::memory_order_relaxed); }
  // Frames a full ring pushed out before the output callback took them: captured audio lost
  // because the callback stalled for longer than the ring holds.
  std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
  // Times a capture source said it lost frames before they reached the ring (a device or
  // server overrun).
  std::uint64_t overruns() const noexcept { return overruns_.load(std::memory_order_relaxed); }
  void count_overrun() noexcept { overruns_.fetch_add(1, std::memory_order_relaxed); }

  // Pops until empty, so that no frame of an earlier source is read after a switch.
  void clear() noexcept {
    while (queue_.try_pop()) {
    }
  }

 private:
  MpmcQueue<CaptureFrame> queue_;
  std::atomic<std::uint64_t> pushed_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> overruns_{0};
};

}  // namespace kovra::standalone

// ctest-labels: unit tsan asan
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "src/dsp/ring.hpp"

namespace quorvane {
namespace {

// The recorder's side of a resize: its ring slot, published write position and request.
class SharedRing {
 public:
  explicit SharedRing(std::shared_ptr<RingStorage> ring) : slot(std::move(ring)) {}

  std::shared_ptr<RingStorage> load_ring() const { return slot.load(); }

  kovra::SwapSlot<RingStorage> slot;
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> requested_capacity{12345};
  SlotRingHome home{slot, written, requested_capacity};
};

const auto kNeverCancel = [] { return false; };

// The frame the writer records at position p: exact in f32, never 0, left and right apart.
float ramp(std::uint64_t p, std::uint64_t channel) {
  const auto v = static_cast<float>(p % 8000000 + 1);
  return channel == 0 ? v : -v;
}

std::vector<StereoFrame> ramp_frames(std::uint64_t from, std::size_t count) {
  std::vector<StereoFrame> frames(count);
  for (std::size_t i = 0; i < count; ++i) frames[i] = {ramp(from + i, 0), ramp(from + i, 1)};
  return frames;
}

// Records [0, frames) of the ramp into `ring` and publishes the write position.
void prefill(SharedRing& shared, RingStorage& ring, RingPeakState& peaks, std::uint64_t frames) {
  for (std::uint64_t p = 0; p < frames; p += 4096) {
    const auto block = ramp_frames(p, std::min<std::uint64_t>(4096, frames - p));
    ring_record(ring, peaks, p, block);
  }
  shared.written.store(frames, std::memory_order_release);
}

TEST(ResizeRing, CopiesTheNewestFramesTheOldRingHolds) {
  struct Case {
    std::uint64_t old_capacity, recorded, capacity, first_copied;
  };
  // 10000 frames in an 8192-frame ring: shrinking keeps 5904..9999; growing keeps what the old
  // ring still held, 1808..9999.
  const Case cases[] = {
      {8192, 10000, 4096, 5904}, {8192, 10000, 16384, 1808}, {8192, 3000, 4096, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old_capacity << " -> " << c.capacity);
    auto old = ring_new(2, c.old_capacity, 4);
    SharedRing shared(old);
    RingPeakState peaks;
    prefill(shared, *old, peaks, c.recorded);
    ASSERT_EQ(resize_ring(shared.home, c.capacity, 2, kNeverCancel), ResizeOutcome::Resized);
    const auto next = shared.load_ring();
    EXPECT_EQ(next->capacity(), c.capacity);
    EXPECT_EQ(next->generation(), 5u);
    EXPECT_EQ(next->filled_from(), c.first_copied);
    EXPECT_EQ(next->filled_until(), c.recorded);
    EXPECT_EQ(shared.requested_capacity.load(), 0u);
    for (std::uint64_t p = c.first_copied; p < c.recorded; ++p) {
      ASSERT_EQ(next->sample(0, p), ramp(p, 0)) << p;
      ASSERT_EQ(next->sample(1, p), ramp(p, 1)) << p;
    }
    // Cells the copy did not reach stay silent, and the peaks match the samples.
    std::uint64_t silent = 0;
    for (std::uint64_t p = c.recorded; p < c.first_copied + c.capacity; ++p) {
      silent += next->sample(0, p) == 0.0f && next->sample(1, p) == 0.0f;
    }
    EXPECT_EQ(silent, c.first_copied + c.capacity - c.recorded);
    const std::uint64_t first_block = (c.first_copied + 63) / 64;
    for (std::uint64_t k = first_block; k < c.recorded / 64; ++k) {
      const MinMax left = ring_range_minmax(*next, RingLevel::Samples, 64 * k, 64 * k + 64, 0);
      const PeakEntry entry = next->peak(RingLevel::Peaks64, k);
      ASSERT_EQ(entry[0], left.min) << k;
      ASSERT_EQ(entry[1], left.max) << k;
    }
  }
}

TEST(ResizeRing, MapsChannelsBetweenMonoAndStereo) {
  auto stereo = ring_new(2, 4096, 0);
  SharedRing shared(stereo);
  RingPeakState peaks;
  prefill(shared, *stereo, peaks, 1000);
  ASSERT_EQ(resize_ring(shared.home, 4096, 1, kNeverCancel), ResizeOutcome::Resized);
  const auto mono = shared.load_ring();
  ASSERT_EQ(mono->channels(), 1u);
  EXPECT_EQ(mono->sample(0, 999), ramp(999, 0));
  ASSERT_EQ(resize_ring(shared.home, 4096, 2, kNeverCancel), ResizeOutcome::Resized);
  const auto back = shared.load_ring();
  ASSERT_EQ(back->channels(), 2u);
  EXPECT_EQ(back->generation(), 2u);
  for (const std::uint64_t p : {0u, 500u, 999u}) {
    EXPECT_EQ(back->sample(0, p), ramp(p, 0));
    EXPECT_EQ(back->sample(1, p), ramp(p, 0));
  }
}

TEST(ResizeRing, SameSizeOnlyClearsTheRequest) {
  auto ring = ring_new(2, 8192, 0);
  SharedRing shared(ring);
  EXPECT_EQ(resize_ring(shared.home, 8192, 2, kNeverCancel), ResizeOutcome::Unchanged);
  EXPECT_EQ(shared.load_ring(), ring);
  EXPECT_EQ(shared.requested_capacity.load(), 0u);
  // Channel counts compare unclamped: 3 never matches a ring.
  EXPECT_EQ(resize_ring(shared.home, 8192, 3, kNeverCancel), ResizeOutcome::Resized);
}

TEST(ResizeRing, CancelledAtAnyStepLeavesEverythingAsItWas) {
  auto ring = ring_new(2, 8192, 0);
  SharedRing shared(ring);
  RingPeakState peaks;
  prefill(shared, *ring, peaks, 20000);
  // Cancelled at the first, second, ... look: every outcome is a clean cancel until the copy
  // gets through.
  for (int allowed = 0; allowed < 4; ++allowed) {
    int looks = 0;
    const auto cancel_after = [&] { return looks++ >= allowed; };
    EXPECT_EQ(resize_ring(shared.home, 1 << 18, 2, cancel_after), ResizeOutcome::Cancelled);
    EXPECT_EQ(shared.load_ring(), ring);
    EXPECT_EQ(shared.requested_capacity.load(), 12345u);
  }
}

TEST(ResizeRing, DoesNotInstallOverARingSwappedInMeanwhile) {
  auto ring = ring_new(2, 8192, 6);
  SharedRing shared(ring);
  RingPeakState peaks;
  prefill(shared, *ring, peaks, 5000);
  std::shared_ptr<RingStorage> prepared;
  int looks = 0;
  // Preparation installs its own ring while the resize is copying.
  const auto prepare_midway = [&] {
    if (++looks == 3) prepared = ring_install(shared.home, 2, 4096);
    return false;
  };
  EXPECT_EQ(resize_ring(shared.home, 16384, 2, prepare_midway), ResizeOutcome::Superseded);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(shared.load_ring(), prepared);
  EXPECT_EQ(prepared->generation(), 7u);
  EXPECT_EQ(shared.requested_capacity.load(), 0u);
  // The next resize builds on the prepared ring, with the next generation.
  ASSERT_EQ(resize_ring(shared.home, 16384, 2, kNeverCancel), ResizeOutcome::Resized);
  EXPECT_EQ(shared.load_ring()->generation(), 8u);
}

// Stands in for the audio thread: records the ramp block by block, takes over a ring the resize
// swapped in (ring_adopt) and publishes the write position, as the recorder does.
class RampWriter {
 public:
  RampWriter(SharedRing& shared, std::shared_ptr<RingStorage> ring, RingPeakState peaks,
             std::uint64_t written, bool paced)
      : home_(shared), ring_(std::move(ring)), peaks_(peaks), written_(written), paced_(paced) {
    thread_ = std::thread([this] { run(); });
  }
  ~RampWriter() { stop(); }

  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // Blocks until the writer is under way (a thread takes longer to start than a small resize).
  void wait_running() {
    while (since_adopt_.load() < 512) std::this_thread::yield();
  }
  // Blocks until the writer recorded at least `frames` more into the ring of `generation`.
  void wait_adopted(std::uint64_t generation, std::uint64_t frames) {
    while (adopted_generation_.load() != generation || since_adopt_.load() < frames) {
      std::this_thread::yield();
    }
  }
  std::uint64_t written() const { return written_; }  // after stop()

 private:
  void run() {
    std::vector<StereoFrame> block(128);
    while (!stop_.load()) {
      if (const auto read = home_.slot.read(); read.get() != ring_.get()) {
        ring_adopt(*read, *ring_, written_, peaks_);
        ring_ = read.adopt();
        since_adopt_.store(0);
        adopted_generation_.store(ring_->generation());
      }
      for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = {ramp(written_ + i, 0), ramp(written_ + i, 1)};
      }
      ring_record(*ring_, peaks_, written_, block);
      written_ += block.size();
      since_adopt_.fetch_add(block.size());
      home_.written.store(written_, std::memory_order_release);
      // Paced like a real device (128 frames per 2 ms is about 64 kHz); a copy outruns that by
      // far, even under a sanitizer. The racing writer does not wait at all.
      if (paced_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  SharedRing& home_;
  std::shared_ptr<RingStorage> ring_;
  RingPeakState peaks_;
  std::uint64_t written_;
  bool paced_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> adopted_generation_{~std::uint64_t{0}};
  std::atomic<std::uint64_t> since_adopt_{0};
  std::thread thread_;
};

TEST(ResizeRing, ConcurrentWriterLosesNoFrameAndMixesNoneIn) {
  struct Case {
    const char* name;
    std::uint64_t old_capacity, capacity, recorded;
    bool paced;
    int repeat = 1;  // a racing writer hits the overwritten stretch only now and then
  };
  const Case cases[] = {
      {"grow before the old ring wrapped", 1 << 20, 1 << 21, 300000, true},
      {"grow after the old ring wrapped", 1 << 16, 1 << 18, 200000, true},
      {"shrink", 1 << 20, 1 << 18, 1500000, true},
      {"grow against a racing writer", 1 << 14, 1 << 16, 100000, false, 20},
      {"shrink against a racing writer", 1 << 16, 1 << 14, 100000, false, 20},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < c.repeat; ++round) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      auto old = ring_new(2, c.old_capacity, 0);
      SharedRing shared(old);
      RingPeakState peaks;
      prefill(shared, *old, peaks, c.recorded);
      RampWriter writer(shared, old, peaks, c.recorded, c.paced);
      writer.wait_running();
      ASSERT_EQ(resize_ring(shared.home, c.capacity, 2, kNeverCancel), ResizeOutcome::Resized);
      const auto next = shared.load_ring();
      writer.wait_adopted(next->generation(), 1000);
      writer.stop();
      const std::uint64_t end = writer.written();
      const std::uint64_t window = end > c.capacity ? end - c.capacity : 0;

      // The resize saw at least what was recorded before it started.
      if (c.paced) {
        EXPECT_LE(next->filled_from(), c.recorded);
      }
      EXPECT_GE(next->filled_until(), c.recorded);
      std::uint64_t silent = 0;
      for (std::uint64_t p = window; p < end; ++p) {
        const float l = next->sample(0, p);
        const float r = next->sample(1, p);
        if (l == 0.0f && r == 0.0f && (!c.paced || p < next->filled_from())) {
          ++silent;  // older than anything the old ring could still hand over
          continue;
        }
        ASSERT_EQ(l, ramp(p, 0)) << "position " << p << " of window " << window << ".." << end;
        ASSERT_EQ(r, ramp(p, 1)) << "position " << p;
      }
      if (c.paced) {
        // Everything the old ring held when the resize started is in the new one, except what the
        // writer overwrote before it could be copied, which is silent.
        const std::uint64_t held = c.recorded > c.old_capacity ? c.recorded - c.old_capacity : 0;
        EXPECT_EQ(silent, next->filled_from() > window ? next->filled_from() - window : 0);
        EXPECT_GE(next->filled_from(), held);
        if (c.recorded <= c.old_capacity || c.capacity < c.old_capacity) {
          EXPECT_EQ(silent, 0u);
        }
        // The peak tables agree with the samples over the trustworthy part.
        const std::uint64_t from = std::max(next->filled_from(), window);
        for (std::uint64_t k = (from + 63) / 64; k < end / 64; ++k) {
          const MinMax left = ring_range_minmax(*next, RingLevel::Samples, 64 * k, 64 * k + 64, 0);
          const MinMax right = ring_range_minmax(*next, RingLevel::Samples, 64 * k, 64 * k + 64, 1);
          const PeakEntry entry = next->peak(RingLevel::Peaks64, k);
          ASSERT_EQ(entry, (PeakEntry{left.min, left.max, right.min, right.max})) << "block " << k;
        }
        for (std::uint64_t k = (from + 4095) / 4096; k < end / 4096; ++k) {
          const MinMax left =
              ring_range_minmax(*next, RingLevel::Samples, 4096 * k, 4096 * k + 4096, 0);
          const PeakEntry entry = next->peak(RingLevel::Peaks4096, k);
          ASSERT_EQ(entry[0], left.min) << "large block " << k;
          ASSERT_EQ(entry[1], left.max) << "large block " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane

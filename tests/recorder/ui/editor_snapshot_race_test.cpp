// ctest-labels: unit tsan
// The editor reads the recorder's shared state without locks while the audio thread records and
// a resize swaps the ring: snapshots and ring waveform columns stay consistent and finite.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "src/dsp/recorder.hpp"
#include "src/ui/frame_snapshot.hpp"
#include "src/ui/waveform_cache.hpp"

namespace quorvane {
namespace {

TEST(EditorSnapshotRace, ColumnsOfALiveRingStayFiniteWhileItIsWrittenAndReplaced) {
  RecorderShared shared;
  shared.ring.store(ring_new(2, 16384, 1));
  shared.sample_rate.store(48000);
  std::atomic<bool> stop{false};

  std::thread audio([&] {
    std::vector<StereoFrame> block(256, StereoFrame{0.5f, -0.5f});
    std::shared_ptr<RingStorage> ring = shared.ring.load();
    RingPeakState peaks;
    std::uint64_t position = 0;
    std::uint64_t generation = 1;
    for (int i = 0; i < 4000 && !stop.load(); ++i) {
      if (i % 1000 == 999) {
        // A replaced ring, as a resize installs it; the reader may still hold the old one.
        ++generation;
        ring = ring_new(2, 8192 + 4096 * (generation % 3), generation);
        shared.ring.store(ring);
        peaks = RingPeakState{};
      }
      ring_record(*ring, peaks, position, block);
      position += block.size();
      shared.write_position.store(position, std::memory_order_release);
    }
    stop.store(true);
  });

  RingWaveformCache cache;
  std::size_t frames = 0;
  std::size_t bad = 0;
  while (!stop.load()) {
    const FrameSnapshot snap = take_frame_snapshot(shared);
    if (!snap.ring || snap.held_start > snap.write_position) {
      ++bad;
      continue;
    }
    const WaveformView view{
        0.0f, 0.0f, 400.0f, 100.0f, static_cast<double>(snap.write_position) - 400.0 * 40.0, 40.0};
    update_ring_column_cache(cache, view, *snap.ring, nullptr, snap.held_start,
                             snap.write_position);
    for (const ColumnPair& pair : cache.columns) {
      // Audio, or an empty block read as (+inf, -inf); never NaN, never half a pair.
      const bool finite = std::isfinite(pair.min) && std::isfinite(pair.max);
      if (!finite && !(pair.min > pair.max)) ++bad;
      if (finite && (pair.min < -0.5f || pair.max > 0.5f)) ++bad;
    }
    ++frames;
  }
  audio.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_GT(frames, 0u);
}

}  // namespace
}  // namespace quorvane

// ctest-labels: unit tsan
// The editor reads the recorder's shared state without locks while the audio thread records and
// a resize swaps the ring: snapshots and ring waveform columns stay consistent and finite, and
// the looks between frames read the newest audio safely.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "src/dsp/recorder.hpp"
#include "src/dsp/ring_columns.hpp"
#include "src/dsp/waveform_cache.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"

namespace quorvane {
namespace {

// The audio thread: `blocks` blocks of 256 frames at +-0.5 into the shared ring (replacing it
// every 1000 blocks, as a resize does, when `replace`), then `stop` is set.
std::thread start_writer(RecorderShared& shared, std::atomic<bool>& stop, int blocks,
                         bool replace) {
  return std::thread([&shared, &stop, blocks, replace] {
    std::vector<StereoFrame> block(256, StereoFrame{0.5f, -0.5f});
    std::shared_ptr<RingStorage> ring = shared.ring.load();
    RingPeakState peaks;
    std::uint64_t position = 0;
    std::uint64_t generation = 1;
    for (int i = 0; i < blocks && !stop.load(); ++i) {
      if (replace && i % 1000 == 999) {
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
}

TEST(EditorSnapshotRace, ColumnsOfALiveRingStayFiniteWhileItIsWrittenAndReplaced) {
  RecorderShared shared;
  shared.ring.store(ring_new(2, 16384, 1));
  shared.sample_rate.store(48000);
  std::atomic<bool> stop{false};

  std::thread audio = start_writer(shared, stop, 4000, true);

  RingWaveformCache cache;
  std::size_t frames = 0;
  std::size_t bad = 0;
  // At least one pass, also where the writer is done before this thread first runs.
  do {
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
  } while (!stop.load());
  audio.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_GT(frames, 0u);
}

TEST(EditorSnapshotRace, LooksBetweenFramesReadNewAudioWhileItIsWritten) {
  testing::TempFolder folder;
  testing::ScopedEnv export_dir{"QUORVANE_RECORDER_EXPORT_DIR", folder.path().string()};
  EditorState state = editor_state_new();
  state.shared = std::make_shared<RecorderShared>();
  RecorderShared& shared = *state.shared;
  shared.ring.store(ring_new(2, 16384, 1));
  shared.sample_rate.store(48000);
  // A drawn frame whose edge column no audio of the writer leaves, so every look reads what
  // was written since and none asks for a frame through it.
  state.drawn.valid = true;
  state.drawn.face = face_of(take_frame_snapshot(shared), false, {}, {}, 0);
  state.drawn.overview_due = kNeverDue;
  state.drawn.edge = {ColumnPair{-1.0f, 1.0f}, ColumnPair{-1.0f, 1.0f}};
  std::atomic<bool> stop{false};
  std::thread audio = start_writer(shared, stop, 2000, false);
  const kovra::EditorContext context;
  std::size_t looks = 0;
  std::size_t frames_asked = 0;
  do {
    if (!editor_recheck(state, context, 0.0)) ++frames_asked;
    ++looks;
  } while (!stop.load());
  audio.join();
  EXPECT_GT(looks, 0u);
  EXPECT_EQ(frames_asked, 0u);
}

// While the ring fills, a look works out the overview's columns, reading the block being
// written as samples: of a steady signal it never reads a torn or unwritten value, so it never
// finds the picture changed.
TEST(EditorSnapshotRace, LooksAtAGrowingOverviewReadTheNewestAudioWhileItIsWritten) {
  testing::TempFolder folder;
  testing::ScopedEnv export_dir{"QUORVANE_RECORDER_EXPORT_DIR", folder.path().string()};
  EditorState state = editor_state_new();
  state.shared = std::make_shared<RecorderShared>();
  RecorderShared& shared = *state.shared;
  shared.ring.store(ring_new(2, 600000, 1));
  // No sample rate: no ruler, whose step would change with the scale.
  const WaveformView view{0.0f, 0.0f, 400.0f, 100.0f, 0.0, 10.24};
  GrowingOverview growing{view, 1.0f, kNeverDue, 0, {}};
  {
    // The picture of the writer's steady +-0.5 at any length, as a frame draws it.
    auto steady = ring_new(2, 4096, 1);
    std::vector<StereoFrame> block(4096, StereoFrame{0.5f, -0.5f});
    RingPeakState peaks;
    ring_record(*steady, peaks, 0, block);
    RingWaveformCache cache;
    update_ring_column_cache(cache, view, *steady, nullptr, 0, 4096);
    overview_picture(growing.picture, cache, view, 1.0f, 0, std::nullopt, 0);
  }
  state.drawn.valid = true;
  state.drawn.face = face_of(take_frame_snapshot(shared), false, {}, {}, 0);
  state.drawn.overview_due = kNeverDue;
  state.drawn.growing = growing;
  std::atomic<bool> stop{false};
  std::thread audio = start_writer(shared, stop, 2000, false);
  const kovra::EditorContext context;
  std::size_t looks = 0;
  std::size_t frames_asked = 0;
  do {
    if (!editor_recheck(state, context, 0.0)) ++frames_asked;
    ++looks;
  } while (!stop.load());
  audio.join();
  EXPECT_GT(looks, 0u);
  EXPECT_EQ(frames_asked, 0u);
}

}  // namespace
}  // namespace quorvane

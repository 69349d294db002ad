/*
 * Tests that turn audio into per-column min/max pairs for drawing a waveform, both for a whole
 * clip and for a recording ring. The frames per point pick a detail level: raw samples, 64-frame
 * blocks or 4096-frame blocks. Columns are read straight from samples or from block tables, so a
 * column's extremes can widen out to the blocks its frames touch. Each cache keeps a key and
 * reuses its columns until the key changes; empty input or bad views clear the columns and the
 * key. The tests check level switching, exact extremes, the column cap, NaN skipping and reuse.
 */
#include "src/dsp/waveform_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "src/dsp/ring_columns.hpp"

namespace quorvane {
namespace {

// Stands for bad samples that the column readers must skip.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ClipBuffer clip_of(std::vector<float> samples, std::size_t channels) {
  ClipBuffer clip;
  clip.channels = channels;
  // Frames are counted before the move, because the moved-from vector would report size zero;
  // integer division drops a trailing partial frame.
  clip.frames = samples.size() / channels;
  clip.samples = std::move(samples);
  clip.sample_rate = 48000;
  clip.source_end = clip.frames;
  return clip;
}

// Places the view at the origin with height 100, so the width in points and the frames per point
// set the column count and each column's frames.
WaveformView view_of(float width, double start, double fpp) {
  return WaveformView{0.0f, 0.0f, width, 100.0f, start, fpp};
}

ColumnPair column(const WaveformCache& cache, std::size_t channel, std::size_t i) {
  // Columns are stored channel-major: channel c's column i sits at c * column_count + i.
  return cache.columns[channel * cache.column_count + i];
}

// A level switches only once the frames per point go strictly above 32 or 1024, so the boundary
// values themselves stay at the finer level.
TEST(WaveformLevel, SwitchesAtTheTableBoundaries) {
  EXPECT_EQ(level_for(1.0), LevelOfDetail::Raw);
  EXPECT_EQ(level_for(32.0), LevelOfDetail::Raw);
  EXPECT_EQ(level_for(32.0001), LevelOfDetail::Blocks64);
  EXPECT_EQ(level_for(1024.0), LevelOfDetail::Blocks64);
  EXPECT_EQ(level_for(1024.0001), LevelOfDetail::Blocks4096);
}

// A single spike shows where each level can place it: raw reads put it in its own column only,
// a 64-frame block spreads it over every column touching the block.
TEST(WaveformLevel, RawReadsPlaceASpikeExactlyBlocksSpreadIt) {
  std::vector<float> samples(4096, 0.0f);
  samples[100] = 0.9f;
  const ClipBuffer clip = clip_of(samples, 1);
  WaveformCache cache;
  // At 32 frames per point, column i covers frames [32i, 32i+32), so the spike at frame 100 lands
  // in column 3 alone.
  update_clip_column_cache(cache, view_of(64.0f, 0.0, 32.0), clip);
  ASSERT_EQ(cache.column_count, 64u);
  EXPECT_EQ(column(cache, 0, 2).max, 0.0f);  // frames [64, 96)
  EXPECT_EQ(column(cache, 0, 3).max, 0.9f);  // frames [96, 128)

  // At the Blocks64 level the block [64, 128) holds frame 100, so every column touching it shows
  // the spike. Column 4 starts at floor(128.0004) = 128, which is the next block.
  update_clip_column_cache(cache, view_of(64.0f, 0.0, 32.0001), clip);
  EXPECT_EQ(column(cache, 0, 2).max, 0.9f);  // touches block [64, 128)
  EXPECT_EQ(column(cache, 0, 3).max, 0.9f);
  EXPECT_EQ(column(cache, 0, 4).max, 0.0f);
}

// Whatever the level, a column holds the extremes of its frames, widened at most to the blocks
// its frames touch.
TEST(WaveformClipColumns, MatchTheSamplesAtEveryLevel) {
  // A fixed seed keeps the random samples, and so any failure, reproducible.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
  std::vector<float> samples(2 * 300000);
  for (float& s : samples) s = amplitude(random);
  const ClipBuffer clip = clip_of(samples, 2);
  WaveformCache cache;
  // The values straddle both level boundaries, with 32 and 1024 exactly. They also include 0.5,
  // where a column holds less than one frame.
  for (const double fpp : {0.5, 7.3, 32.0, 100.0, 1024.0, 5000.0}) {
    SCOPED_TRACE(fpp);
    update_clip_column_cache(cache, view_of(50.0f, 123.4, fpp), clip);
    const LevelOfDetail level = level_for(fpp);
    const std::size_t block = level == LevelOfDetail::Raw        ? 1
                              : level == LevelOfDetail::Blocks64 ? 64
                                                                 : 4096;
    for (std::size_t i = 0; i < cache.column_count; ++i) {
      // Column i spans [floor(start + i*fpp), ceil(start + (i+1)*fpp)), is at least one frame wide
      // and is clipped to the clip end. At fpp 0.5 and i = 0 this gives [123, 124).
      const double left = std::floor(123.4 + static_cast<double>(i) * fpp);
      const auto lo = static_cast<std::size_t>(left);
      const auto hi = std::min(
          clip.frames, static_cast<std::size_t>(std::max(
                           std::ceil(123.4 + static_cast<double>(i + 1) * fpp), left + 1.0)));
      for (std::size_t c = 0; c < 2; ++c) {
        float inner_min = 2.0f, inner_max = -2.0f, outer_min = 2.0f, outer_max = -2.0f;
        for (std::size_t f = lo; f < hi; ++f) {
          inner_min = std::min(inner_min, samples[f * 2 + c]);
          inner_max = std::max(inner_max, samples[f * 2 + c]);
        }
        // Widens the span to whole blocks: with block 64 and frames [123, 124), this reads frames
        // [64, 128), again clipped to the clip end.
        for (std::size_t f = lo / block * block;
             f < std::min(clip.frames, (hi - 1) / block * block + block); ++f) {
          outer_min = std::min(outer_min, samples[f * 2 + c]);
          outer_max = std::max(outer_max, samples[f * 2 + c]);
        }
        const ColumnPair pair = column(cache, c, i);
        // The cached pair must equal the block-widened extremes exactly and must still enclose the
        // column's own frames.
        EXPECT_EQ(pair.min, outer_min);
        EXPECT_EQ(pair.max, outer_max);
        EXPECT_LE(pair.min, inner_min);
        EXPECT_GE(pair.max, inner_max);
      }
    }
  }
}

TEST(WaveformClipColumns, AreCappedAt8192) {
  const ClipBuffer clip = clip_of(std::vector<float>(100000, 0.25f), 1);
  WaveformCache cache;
  // A width of 20000 points at one frame per point would ask for 20000 columns, but the count
  // stops at 8192.
  update_clip_column_cache(cache, view_of(20000.0f, 0.0, 1.0), clip);
  EXPECT_EQ(cache.column_count, 8192u);
  EXPECT_EQ(cache.columns.size(), 8192u);

  const auto ring = ring_new(2, 4096, 1);
  RingWaveformCache ring_cache;
  update_ring_column_cache(ring_cache, view_of(20000.0f, 0.0, 0.25), *ring, nullptr, 0, 4096);
  EXPECT_EQ(ring_cache.column_count, 8192u);
  // The ring cache holds both channels, so its storage is twice the capped column count.
  EXPECT_EQ(ring_cache.columns.size(), 2u * 8192u);
}

TEST(WaveformClipColumns, SilenceIsAFlatFinitePairAndNaNColumnsAreEmpty) {
  std::vector<float> samples(256, 0.0f);
  for (std::size_t f = 0; f < 32; ++f) samples[f] = kNaN;
  samples[40] = kNaN;  // one bad sample among good ones is skipped
  samples[41] = 0.5f;
  const ClipBuffer clip = clip_of(samples, 1);
  WaveformCache cache;
  // Column 0 covers the 32 NaN frames and has no finite pair. Column 1 covers frames [32, 64),
  // skips the NaN at 40 and keeps 0 and 0.5.
  update_clip_column_cache(cache, view_of(8.0f, 0.0, 32.0), clip);
  EXPECT_FALSE(pair_is_finite(column(cache, 0, 0)));
  EXPECT_EQ(column(cache, 0, 1).min, 0.0f);
  EXPECT_EQ(column(cache, 0, 1).max, 0.5f);
  for (std::size_t i = 2; i < 8; ++i) {
    EXPECT_EQ(column(cache, 0, i).min, 0.0f);
    EXPECT_EQ(column(cache, 0, i).max, 0.0f);
  }
  // The first 64-frame block still holds good samples; an all-NaN block stays empty.
  std::vector<float> bad(4096 * 2, 0.1f);
  for (std::size_t f = 0; f < 4096; ++f) bad[f] = kNaN;
  const ClipBuffer half_bad = clip_of(bad, 1);
  // 2048 frames per point selects Blocks4096. Columns 0 and 1 both fall in the all-NaN block [0,
  // 4096), and column 2 starts at frame 4096.
  update_clip_column_cache(cache, view_of(4.0f, 0.0, 2048.0), half_bad);
  EXPECT_FALSE(pair_is_finite(column(cache, 0, 0)));
  EXPECT_FALSE(pair_is_finite(column(cache, 0, 1)));
  EXPECT_EQ(column(cache, 0, 2).max, 0.1f);
}

TEST(WaveformClipColumns, EmptyClipsAndBadViewsLeaveNoColumns) {
  WaveformCache cache;
  update_clip_column_cache(cache, view_of(100.0f, 0.0, 1.0), ClipBuffer{});
  EXPECT_EQ(cache.column_count, 0u);
  const ClipBuffer clip = clip_of(std::vector<float>(64, 0.5f), 1);
  // A zero or negative frames-per-point value, or a NaN start, each yield no columns and drop the
  // key.
  for (const auto& view : {view_of(100.0f, 0.0, 0.0), view_of(100.0f, 0.0, -1.0),
                           view_of(100.0f, std::nan(""), 1.0)}) {
    update_clip_column_cache(cache, view, clip);
    EXPECT_EQ(cache.column_count, 0u);
    EXPECT_FALSE(cache.key.has_value());
  }
  // Past the clip's end the columns are empty, not repeated.
  update_clip_column_cache(cache, view_of(10.0f, 60.0, 1.0), clip);
  EXPECT_TRUE(pair_is_finite(column(cache, 0, 3)));
  EXPECT_FALSE(pair_is_finite(column(cache, 0, 4)));
}

// An unchanged key reuses the columns without reading audio; an edit in place is seen only after
// the tables are rebuilt, as the edit actions do.
TEST(WaveformClipColumns, ACacheHitRecomputesNothing) {
  ClipBuffer clip = clip_of(std::vector<float>(1000, 0.25f), 1);
  WaveformCache cache;
  const WaveformView view = view_of(100.0f, 0.0, 10.0);
  update_clip_column_cache(cache, view, clip);
  ASSERT_EQ(column(cache, 0, 0).max, 0.25f);
  clip.samples[0] = 0.75f;  // same storage, same size: same identity
  update_clip_column_cache(cache, view, clip);
  // The edit keeps the storage and size, so the key matches and the stale 0.25 is shown.
  EXPECT_EQ(column(cache, 0, 0).max, 0.25f);
  // Rebuilding the level tables makes the next update read the edited sample.
  rebuild_clip_lod_cache(cache, clip);
  update_clip_column_cache(cache, view, clip);
  EXPECT_EQ(column(cache, 0, 0).max, 0.75f);
  // A different clip (new storage) is noticed without being told.
  const ClipBuffer other = clip_of(std::vector<float>(1000, -0.5f), 1);
  // The new clip's storage changes the key, so its columns are recomputed without a rebuild.
  update_clip_column_cache(cache, view, other);
  EXPECT_EQ(column(cache, 0, 0).min, -0.5f);
}

// Records 10000 stereo frames from frame 0: the left channel is a 0.5 sine, and the right channel
// is a steady 0.1 except for -0.9 at frame 5000.
class RingColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    ring = ring_new(2, 16384, 3);
    std::vector<StereoFrame> frames(10000);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      frames[f] = {0.5f * std::sin(static_cast<float>(f) * 0.01f), f == 5000 ? -0.9f : 0.1f};
    }
    RingPeakState peaks;
    ring_record(*ring, peaks, 0, frames);
  }
  std::shared_ptr<RingStorage> ring;
  RingWaveformCache cache;
};

TEST_F(RingColumns, ReadTheRingTablesAndFlatLinesOutsideTheRange) {
  // 100 frames per point over [0, 12000): columns past frame 10000 lie outside the range. The
  // 64-frame block the recording ends in (from 9984) has no table entry yet: what a column reads
  // of it comes from the samples.
  update_ring_column_cache(cache, view_of(120.0f, 0.0, 100.0), *ring, nullptr, 0, 10000);
  ASSERT_EQ(cache.channels, 2u);
  ASSERT_EQ(cache.column_count, 121u);
  EXPECT_EQ(cache.first_x, 0.0f);
  // 9984 is 156 × 64, the last whole 64-frame block boundary before the recording's end at 10000.
  constexpr std::uint64_t kComplete = 9984;
  for (std::size_t i = 0; i < cache.column_count; ++i) {
    const std::uint64_t lo = i * 100;
    for (std::uint64_t c = 0; c < 2; ++c) {
      const ColumnPair pair = cache.columns[c * cache.column_count + i];
      if (lo >= 10000) {
        EXPECT_EQ(pair.min, 0.0f);
        EXPECT_EQ(pair.max, 0.0f);
        continue;
      }
      MinMax expected =
          ring_range_minmax(*ring, RingLevel::Peaks64, lo, std::min(lo + 100, kComplete), c);
      // Only column 99, covering [9900, 10000), crosses 9984, so its tail past the last whole
      // block comes from raw samples.
      if (lo + 100 > kComplete) {
        const MinMax tail = ring_range_minmax(*ring, RingLevel::Samples, kComplete, 10000, c);
        expected.min = std::min(expected.min, tail.min);
        expected.max = std::max(expected.max, tail.max);
      }
      EXPECT_EQ(pair.min, expected.min) << i;
      EXPECT_EQ(pair.max, expected.max) << i;
    }
  }
  // Frame 5000 falls in column 50, [5000, 5100), of channel 1.
  EXPECT_EQ(cache.columns[cache.column_count + 50].min, -0.9f);
  EXPECT_EQ(cache.columns[cache.column_count + 99].min, 0.1f)
      << "the newest column shows the recorded 0.1, not the unwritten entry's 0";
}

TEST_F(RingColumns, FractionalStartPutsColumnsOnWholeFrames) {
  update_ring_column_cache(cache, view_of(100.0f, 10.5, 2.0), *ring, nullptr, 0, 10000);
  // Columns start on whole frames: the first starts at frame 10, half a frame left of 10.5. At 2
  // frames per point that is -0.25 points, and the shift adds columns to make 102.
  EXPECT_FLOAT_EQ(cache.first_x, -0.25f);
  EXPECT_EQ(cache.column_count, 102u);
}

TEST_F(RingColumns, AnUnchangedKeyKeepsTheColumnsAndAMovedEndRebuilds) {
  const WaveformView view = view_of(100.0f, 0.0, 100.0);
  update_ring_column_cache(cache, view, *ring, nullptr, 0, 10000);
  const float before = cache.columns[0].max;
  std::vector<StereoFrame> loud(64, StereoFrame{1.0f, 1.0f});
  RingPeakState peaks;
  // Overwrites frames [0, 64) with full-scale samples without changing the range end passed to the
  // cache.
  ring_record(*ring, peaks, 0, loud);
  update_ring_column_cache(cache, view, *ring, nullptr, 0, 10000);
  // The key is unchanged, so the old column is kept even though the ring now differs.
  EXPECT_EQ(cache.columns[0].max, before);
  update_ring_column_cache(cache, view, *ring, nullptr, 0, 10001);
  // Moving the end to 10001 changes the key, so the columns are rebuilt and show the loud frames.
  EXPECT_EQ(cache.columns[0].max, 1.0f);
}

TEST_F(RingColumns, EmptyRangesAndBadViewsClear) {
  update_ring_column_cache(cache, view_of(100.0f, 0.0, 100.0), *ring, nullptr, 0, 10000);
  ASSERT_GT(cache.column_count, 0u);
  // An empty range [500, 500) clears both the columns and the key.
  update_ring_column_cache(cache, view_of(100.0f, 0.0, 100.0), *ring, nullptr, 500, 500);
  EXPECT_EQ(cache.column_count, 0u);
  EXPECT_FALSE(cache.key.has_value());
  update_ring_column_cache(cache, view_of(100.0f, 0.0, 0.0), *ring, nullptr, 0, 10000);
  EXPECT_EQ(cache.column_count, 0u);
  // A view whose first column lies right of its rectangle.
  update_ring_column_cache(cache, WaveformView{0.0f, 0.0f, 10.0f, 10.0f, -5000.0, 1.0}, *ring,
                           nullptr, 0, 10000);
  // The first column would start 5000 points from the left edge, well past the 10-point width, so
  // there are no columns.
  EXPECT_EQ(cache.column_count, 0u);
}

}  // namespace
}  // namespace quorvane

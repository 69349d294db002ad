// ctest-labels: unit asan
#include "src/dsp/ring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/alloc_trap.hpp"

namespace quorvane {
namespace {

// Empty ranges come back as a min of +infinity and a max of -infinity, which these checks compare
// against.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Capacities here round up to 8192 from 5000, 4097 and 8191, while 4096 and 0 stay as given;
// channel counts of 0 and 5 clamp to 1 and 2, and the generation passes through unchanged.
TEST(RingNew, RoundsCapacityAndClampsChannels) {
  struct Case {
    std::uint64_t channels, capacity, generation;
    std::uint64_t want_channels, want_capacity;
  };
  const Case cases[] = {
      {0, 5000, 7, 1, 8192}, {5, 4096, 0, 2, 4096}, {1, 4096, 3, 1, 4096},
      {2, 4097, 1, 2, 8192}, {2, 0, 0, 2, 0},       {2, 8191, 0, 2, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ring_new(" << c.channels << ", " << c.capacity << ")");
    const auto ring = ring_new(c.channels, c.capacity, c.generation);
    EXPECT_EQ(ring->channels(), c.want_channels);
    EXPECT_EQ(ring->capacity(), c.want_capacity);
    EXPECT_EQ(ring->generation(), c.generation);
    // Each peak table has one entry per whole block, so 8192 frames give 128 entries of 64 and 2
    // of 4096, and a zero capacity gives none.
    EXPECT_EQ(ring->peak_entries(RingLevel::Peaks64), c.want_capacity / 64);
    EXPECT_EQ(ring->peak_entries(RingLevel::Peaks4096), c.want_capacity / 4096);
    EXPECT_EQ(ring->filled_from(), 0u);
    EXPECT_EQ(ring->filled_until(), 0u);
    // A new ring starts with every sample cell and every peak entry at zero, on every channel and
    // in both tables.
    for (std::uint64_t ch = 0; ch < ring->channels(); ++ch) {
      for (std::uint64_t p = 0; p < ring->capacity(); ++p) ASSERT_EQ(ring->sample(ch, p), 0.0f);
    }
    for (const RingLevel level : {RingLevel::Peaks64, RingLevel::Peaks4096}) {
      for (std::uint64_t k = 0; k < ring->peak_entries(level); ++k) {
        ASSERT_EQ(ring->peak(level, k), (PeakEntry{0, 0, 0, 0}));
      }
    }
  }
}

// A two-channel 8192-frame ring whose cells say where they are: left cell i holds i, right
// cell i holds -i; 64-frame entry k holds (10k, 10k + 5, -10k - 5, -10k) and the two 4096-frame
// entries (100, 200, -200, -100) and (300, 400, -400, -300).
class RingQuery : public testing::Test {
 protected:
  void SetUp() override {
    for (std::uint64_t i = 0; i < 8192; ++i) {
      ring->store_sample(0, i, static_cast<float>(i));
      ring->store_sample(1, i, -static_cast<float>(i));
    }
    // 128 entries cover the 8192 frames at 64 per block; entry 127 holds (1270, 1275, -1275,
    // -1270), the extremes the wrapping cases expect.
    for (std::uint64_t k = 0; k < 128; ++k) {
      const auto v = static_cast<float>(10 * k);
      ring->store_peak(RingLevel::Peaks64, k, {v, v + 5, -v - 5, -v});
    }
    ring->store_peak(RingLevel::Peaks4096, 0, {100, 200, -200, -100});
    ring->store_peak(RingLevel::Peaks4096, 1, {300, 400, -400, -300});
  }
  std::shared_ptr<RingStorage> ring = ring_new(2, 8192, 0);
};

TEST_F(RingQuery, ReadsTheCellsOfWrappingRangesAtEveryLevel) {
  struct Case {
    RingLevel level;
    std::uint64_t start, end, channel;
    float min, max;
  };
  const Case cases[] = {
      // Raw: 8190..8194 read cells 8190, 8191, 0, 1, 2.
      {RingLevel::Samples, 8190, 8195, 0, 0, 8191},
      {RingLevel::Samples, 8190, 8195, 1, -8191, 0},
      {RingLevel::Samples, 100, 200, 0, 100, 199},
      {RingLevel::Samples, 8192 + 5, 8192 + 9, 0, 5, 8},
      {RingLevel::Samples, 3, 30000, 0, 0, 8191},  // longer than the ring
      {RingLevel::Samples, 10, 11, 5, -10, -10},   // channel 5 reads channel 1
      // 64-frame table: whole blocks; 8100..8199 touches blocks 126, 127 and 128 (= entry 0).
      {RingLevel::Peaks64, 10, 20, 0, 0, 5},
      {RingLevel::Peaks64, 8100, 8200, 0, 0, 1275},
      {RingLevel::Peaks64, 8100, 8200, 1, -1275, 0},
      {RingLevel::Peaks64, 64, 129, 0, 10, 25},
      {RingLevel::Peaks64, 0, 100000, 0, 0, 1275},
      // 4096-frame table: blocks 0 and 1, wrapping to entry 0 at block 2.
      {RingLevel::Peaks4096, 4000, 4200, 0, 100, 400},
      {RingLevel::Peaks4096, 5000, 6000, 0, 300, 400},
      {RingLevel::Peaks4096, 8000, 8300, 1, -400, -100},
      {RingLevel::Peaks4096, 8192, 8193, 0, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(c.level) << " [" << c.start
                                    << ", " << c.end << ") channel " << c.channel);
    // Channel 0 reads the first pair of each entry and channel 1 the second. For Peaks64 over [64,
    // 129), blocks 1 and 2 give mins 10 and 20 and maxes 15 and 25, so the answer is (10, 25).
    const MinMax got = ring_range_minmax(*ring, c.level, c.start, c.end, c.channel);
    EXPECT_EQ(got.min, c.min);
    EXPECT_EQ(got.max, c.max);
  }
}

TEST_F(RingQuery, EmptyRangeYieldsInfinitiesAtEveryLevel) {
  for (const RingLevel level : {RingLevel::Samples, RingLevel::Peaks64, RingLevel::Peaks4096}) {
    // An equal start and end and an end below the start both count as empty rather than wrapping
    // round the ring.
    for (const auto& [start, end] : {std::pair<std::uint64_t, std::uint64_t>{5, 5}, {9, 3}}) {
      const MinMax got = ring_range_minmax(*ring, level, start, end, 0);
      EXPECT_EQ(got.min, kInf);
      EXPECT_EQ(got.max, -kInf);
    }
  }
}

TEST(RingQueryMono, EveryChannelReadsTheOnlyChannel) {
  const auto ring = ring_new(1, 4096, 0);
  ring->store_sample(0, 7, -3.5f);
  // Channel 1 of a one-channel ring reads channel 0, so the single stored cell is both extremes.
  const MinMax got = ring_range_minmax(*ring, RingLevel::Samples, 7, 8, 1);
  EXPECT_EQ(got.min, -3.5f);
  EXPECT_EQ(got.max, -3.5f);
}

TEST(RingQueryNan, ANanCellIsLeftOutAtEveryLevel) {
  const auto ring = ring_new(1, 4096, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ring->store_sample(0, 10, 2.0f);
  ring->store_sample(0, 11, nan);
  ring->store_sample(0, 12, -1.0f);
  // Entry 0 is all NaN, so the range [0, 128) over entries 0 and 1 must take its extremes from
  // entry 1 alone.
  ring->store_peak(RingLevel::Peaks64, 0, {nan, nan, nan, nan});
  ring->store_peak(RingLevel::Peaks64, 1, {-3.0f, 4.0f, -3.0f, 4.0f});
  // Raw cells 10, 11 and 12 hold 2, NaN and -1; with the NaN skipped the extremes are -1 and 2.
  const MinMax raw = ring_range_minmax(*ring, RingLevel::Samples, 10, 13, 0);
  EXPECT_EQ(raw.min, -1.0f);
  EXPECT_EQ(raw.max, 2.0f);
  const MinMax blocks = ring_range_minmax(*ring, RingLevel::Peaks64, 0, 128, 0);
  EXPECT_EQ(blocks.min, -3.0f);
  EXPECT_EQ(blocks.max, 4.0f);
}

// Extremes over the samples of [from, to) of one side (0 left, 1 right), for brute-force checks.
PeakEntry brute_force(const RingStorage& ring, std::uint64_t from, std::uint64_t to) {
  // std::fmin and std::fmax return the other operand when one is NaN, so a NaN sample never
  // replaces a value already held.
  PeakEntry entry = kEmptyPeak;
  for (std::uint64_t p = from; p < to; ++p) {
    const float l = ring.sample(0, p);
    // channels() - 1 is 0 on a mono ring, so its right pair repeats the left values.
    const float r = ring.sample(ring.channels() - 1, p);
    entry = {std::fmin(entry[0], l), std::fmax(entry[1], l), std::fmin(entry[2], r),
             std::fmax(entry[3], r)};
  }
  return entry;
}

void fill_random(RingStorage& ring, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (std::uint64_t ch = 0; ch < ring.channels(); ++ch) {
    for (std::uint64_t p = 0; p < ring.capacity(); ++p) ring.store_sample(ch, p, dist(rng));
  }
}

TEST(RingRebuildPeaks, EqualsBruteForceOverTheRangeAndLeavesOtherBlocksAlone) {
  struct Case {
    std::uint64_t channels, start, end;
  };
  const Case cases[] = {
      {2, 100, 200},            // blocks 1 (from 100 only) to 3, first large block from them only
      {2, 0, 16384},            // everything
      {1, 4000, 9000},          // one channel: right pair repeats the left
      {2, 16384 - 300, 16700},  // wraps past the end of the ring
      {2, 5000, 5001},          // a single frame
      {2, 70, 70},              // empty
  };
  // Every entry is preset to this value so that entries the rebuild must not touch can be told
  // apart afterwards.
  const PeakEntry sentinel{9, 9, 9, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch [" << c.start << ", " << c.end << ")");
    const auto ring = ring_new(c.channels, 16384, 0);
    fill_random(*ring, static_cast<std::uint32_t>(c.start));
    for (const RingLevel level : {RingLevel::Peaks64, RingLevel::Peaks4096}) {
      for (std::uint64_t k = 0; k < ring->peak_entries(level); ++k) {
        ring->store_peak(level, k, sentinel);
      }
    }
    ring_rebuild_peaks(*ring, c.start, c.end);
    for (const auto& [level, size] : {std::pair{RingLevel::Peaks64, std::uint64_t{64}},
                                      std::pair{RingLevel::Peaks4096, std::uint64_t{4096}}}) {
      std::vector<bool> touched(ring->peak_entries(level), false);
      // Walks each block that overlaps [start, end), from start / size to (end - 1) / size; the
      // start < end test skips the empty case before end - 1 is used. For [100, 200) this is
      // blocks 1 to 3 at 64 frames and block 0 alone at 4096.
      for (std::uint64_t k = c.start / size; c.start < c.end && k <= (c.end - 1) / size; ++k) {
        // Blocks past the ring wrap onto its entries: 16384 frames give 256 entries of 64, so in
        // the wrapping case blocks 256 to 260 are entries 0 to 4.
        touched[k % touched.size()] = true;
        // A partly covered block is compared against the extremes of only its frames inside the
        // range, such as [100, 128) for block 1.
        const PeakEntry want =
            brute_force(*ring, std::max(c.start, k * size), std::min(k * size + size, c.end));
        EXPECT_EQ(ring->peak(level, k), want) << "block " << k << " of " << size;
      }
      // Any entry that no overlapping block reached must still hold the sentinel.
      for (std::uint64_t k = 0; k < touched.size(); ++k) {
        if (!touched[k]) {
          EXPECT_EQ(ring->peak(level, k), sentinel) << "entry " << k;
        }
      }
    }
  }
}

std::vector<StereoFrame> random_frames(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<StereoFrame> frames(count);
  for (StereoFrame& f : frames) f = {dist(rng), dist(rng)};
  return frames;
}

TEST(RingRecord, ChunkedRecordingKeepsSamplesAndPeakTablesLikeARebuild) {
  for (const std::uint64_t channels : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    const auto ring = ring_new(channels, 8192, 0);
    const std::vector<StereoFrame> input = random_frames(20000, 3);  // wraps twice
    RingPeakState peaks;
    std::mt19937 rng(11);
    std::uint64_t position = 0;
    while (position < input.size()) {
      // Chunks run from 1 to 700 frames and the last one is cut to what is left, so block edges
      // fall at varying offsets within a chunk.
      const std::size_t n = std::min<std::size_t>(1 + rng() % 700, input.size() - position);
      // One RingPeakState goes to every call in order, and the block checks below expect the same
      // entries as whole blocks even where a block spans two chunks.
      ring_record(*ring, peaks, position, std::span(input).subspan(position, n));
      position += n;
    }
    // Only the last 8192 positions are still held; older ones share cells with them and have been
    // overwritten.
    for (std::uint64_t p = position - 8192; p < position; ++p) {
      ASSERT_EQ(ring->sample(0, p), input[p].left) << p;
      if (channels == 2) {
        ASSERT_EQ(ring->sample(1, p), input[p].right) << p;
      }
    }
    // Every completed block of the last ring length, against the recorded frames themselves (a
    // one-channel ring's right pair follows the right values it was given).
    const auto frames_peak = [&](std::uint64_t from, std::uint64_t to) {
      PeakEntry e = kEmptyPeak;
      for (std::uint64_t p = from; p < to; ++p) {
        e = {std::fmin(e[0], input[p].left), std::fmax(e[1], input[p].left),
             std::fmin(e[2], input[p].right), std::fmax(e[3], input[p].right)};
      }
      return e;
    };
    // With position 20000, checking starts at 11808 / 64 + 1 = 185: block 184 begins before the
    // held frames and its entry 56 is shared with the unfinished block 312, which the bound k <
    // 312 leaves out.
    for (std::uint64_t k = (position - 8192) / 64 + 1; k < position / 64; ++k) {
      ASSERT_EQ(ring->peak(RingLevel::Peaks64, k), frames_peak(64 * k, 64 * k + 64)) << k;
    }
    // At 4096 frames this leaves only block 3, frames 12288 to 16383; block 4 is still incomplete
    // at 20000.
    for (std::uint64_t k = (position - 8192) / 4096 + 1; k < position / 4096; ++k) {
      ASSERT_EQ(ring->peak(RingLevel::Peaks4096, k), frames_peak(4096 * k, 4096 * k + 4096));
    }
  }
}

TEST(RingRecord, StoresABlockEntryWhenItsLastFrameArrivesAndWrapsAtCapacity) {
  const auto ring = ring_new(2, 4096, 0);
  RingPeakState peaks;
  const std::vector<StereoFrame> ones(4097, StereoFrame{1.0f, -1.0f});
  // 63 frames leave block 0 one short, so its entry is still the zero a new ring starts with.
  ring_record(*ring, peaks, 0, std::span(ones).first(63));
  EXPECT_EQ(ring->peak(RingLevel::Peaks64, 0), (PeakEntry{0, 0, 0, 0}));
  ring_record(*ring, peaks, 63, std::span(ones).subspan(63, 1));
  EXPECT_EQ(ring->peak(RingLevel::Peaks64, 0), (PeakEntry{1, 1, -1, -1}));
  // Frames 64 to 4094 complete blocks 1 to 62 of 64 frames but leave the first 4096-frame block
  // one frame short.
  ring_record(*ring, peaks, 64, std::span(ones).subspan(64, 4095 - 64));
  EXPECT_EQ(ring->peak(RingLevel::Peaks4096, 0), (PeakEntry{0, 0, 0, 0}));
  ring_record(*ring, peaks, 4095, std::span(ones).subspan(4095, 1));
  EXPECT_EQ(ring->peak(RingLevel::Peaks4096, 0), (PeakEntry{1, 1, -1, -1}));
  const StereoFrame next{0.25f, 0.5f};
  ring_record(*ring, peaks, 4096, std::span(&next, 1));
  EXPECT_EQ(ring->sample(0, 0), 0.25f);
  EXPECT_EQ(ring->sample(1, 0), 0.5f);
  // The claim counts positions rather than cells: positions 0 to 4096 have been recorded, 4097 in
  // all, one more than the ring holds.
  EXPECT_EQ(ring->write_claim(), 4097u);
}

TEST(RingRecord, RecordingAndTakingOverARingNeverAllocate) {
  const auto first = ring_new(2, 8192, 0);
  const auto second = ring_new(1, 16384, 1);
  const std::vector<StereoFrame> block = random_frames(512, 5);
  RingPeakState peaks;
  {
    // Only the calls inside this scope are held to the no-allocation rule; creating the rings and
    // the frames happens above it.
    kovra::test::AllocTrapScope trap;
    // 40 blocks of 512 frames record positions 0 to 20479, wrapping the 8192-frame ring twice.
    for (std::uint64_t p = 0; p < 20000; p += block.size()) ring_record(*first, peaks, p, block);
    // The mono ring of 16384 frames takes over at position 20480 with the same peak state, and
    // recording then carries on into it.
    ring_adopt(*second, *first, 20480, peaks);
    ring_record(*second, peaks, 20480, block);
  }
  // The take-over copied everything the first ring still held into the mono ring.
  EXPECT_EQ(second->sample(0, 20480 - 8192), first->sample(0, 20480 - 8192));
  // Position 20479 is the last frame of the last block given to the first ring, and the mono ring
  // keeps its left value.
  EXPECT_EQ(second->sample(0, 20479), block[511].left);
}

}  // namespace
}  // namespace quorvane

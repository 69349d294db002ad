// ctest-labels: unit tsan
#include "src/dsp/spectral_store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

SpectralValues hop(float low, float mid, float high, float energy = 0.0f, float weight = 1.0f) {
  return {low, mid, high, energy, weight};
}

TEST(SpectralStore, SlotCountsPerLevel) {
  const struct {
    std::uint64_t capacity;
    std::array<std::uint64_t, 4> counts;
  } cases[] = {
      {4096, {9, 2, 2, 2}},
      {0, {1, 1, 1, 1}},
      {5763072, {11257, 1408, 177, 23}},  // "2 min" at 48 kHz
      {262144, {513, 65, 9, 2}},
  };
  for (const auto& c : cases) {
    const auto store = spectral_store_new(3, 48000, 2, c.capacity);
    for (std::size_t l = 0; l < kSpectralLevels; ++l) {
      EXPECT_EQ(store->levels[l].count, c.counts[l]) << c.capacity << " level " << l;
      EXPECT_EQ(store->levels[l].hop, kSpectralLevelHops[l]);
      EXPECT_FALSE(spectral_slot_read(store->levels[l], 0).has_value());
    }
    EXPECT_EQ(store->oldest_analysed.load(), kSpectralNothingAnalysed);
    EXPECT_EQ(store->newest_analysed.load(), 0u);
  }
  EXPECT_EQ(spectral_store_new(0, 1, 0, 4096)->channels, 1u);
  EXPECT_EQ(spectral_store_new(0, 1, 5, 4096)->channels, 2u);
}

TEST(SpectralStore, PutNumbersHopsByCentreAndSumsCoarserLevels) {
  auto store = spectral_store_new(0, 48000, 2, 65536);
  // Hops at 0, 512, ..., 3584: centres 1024 .. 4608, level-0 slots 2 .. 9.
  for (std::uint64_t i = 0; i < 8; ++i) {
    spectral_store_put(*store, i * 512, hop(1.0f, 2.0f, 3.0f, 0.5f));
  }
  const auto slot2 = spectral_slot_read(store->levels[0], 2);
  ASSERT_TRUE(slot2.has_value());
  EXPECT_EQ(slot2->low, 1.0f);
  EXPECT_EQ(slot2->weight, 1.0f);
  EXPECT_FALSE(spectral_slot_read(store->levels[0], 1).has_value());
  // Level 1 (hop 4096): slot 0 gathers centres 1024..3584 (slots 2..7), slot 1 centres 4096, 4608.
  const auto coarse0 = spectral_slot_read(store->levels[1], 0);
  const auto coarse1 = spectral_slot_read(store->levels[1], 1);
  ASSERT_TRUE(coarse0 && coarse1);
  EXPECT_EQ(coarse0->weight, 6.0f);
  EXPECT_EQ(coarse0->mid, 12.0f);
  EXPECT_EQ(coarse1->weight, 2.0f);
  EXPECT_EQ(coarse1->energy, 1.0f);
  // Level 2 and 3 slot 0 hold every hop.
  for (std::size_t l = 2; l < kSpectralLevels; ++l) {
    const auto top = spectral_slot_read(store->levels[l], 0);
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->weight, 8.0f);
    EXPECT_EQ(top->high, 24.0f);
  }
  EXPECT_EQ(store->newest_analysed.load(), 3584u);
  EXPECT_EQ(store->oldest_analysed.load(), 0u);
}

TEST(SpectralStore, BadValuesAreStoredAsZeroAndFailedHopsAddNoWeight) {
  auto store = spectral_store_new(0, 48000, 1, 65536);
  spectral_store_put(*store, 0, hop(kNan, -1.0f, kInf, 2.0f));
  const auto v = spectral_slot_read(store->levels[0], 2);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->low, 0.0f);
  EXPECT_EQ(v->mid, 0.0f);
  EXPECT_EQ(v->high, 0.0f);
  EXPECT_EQ(v->energy, 2.0f);

  // A hop whose analysis failed lands in level 0 but leaves the coarser slots unwritten.
  spectral_store_put(*store, 1u << 20, hop(0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
  const std::uint64_t centre = (1u << 20) + 1024;
  const auto failed = spectral_slot_read(store->levels[0], centre / 512);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->weight, 0.0f);
  for (std::size_t l = 1; l < kSpectralLevels; ++l) {
    EXPECT_FALSE(spectral_slot_read(store->levels[l], centre / kSpectralLevelHops[l]).has_value());
  }
}

TEST(SpectralStore, AWrappedSlotNoLongerAnswersForItsOldNumber) {
  auto store = spectral_store_new(0, 48000, 2, 4096);          // 9 level-0 slots
  spectral_store_put(*store, 0, hop(1.0f, 0.0f, 0.0f));        // slot 2, index 2
  spectral_store_put(*store, 9 * 512, hop(0.0f, 1.0f, 0.0f));  // slot 11, index 2 again
  EXPECT_FALSE(spectral_slot_read(store->levels[0], 2).has_value());
  const auto v = spectral_slot_read(store->levels[0], 11);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->mid, 1.0f);
}

TEST(SpectralStore, NeedsAnalysisUntilTheAnalysableRangeIsCovered) {
  auto store = spectral_store_new(0, 48000, 2, 65536);
  EXPECT_FALSE(spectral_needs_analysis(*store, 0, 2047));
  EXPECT_TRUE(spectral_needs_analysis(*store, 0, 2048));
  // W = 10000: hops from 0 to 9728 - 2048 = 7680.
  spectral_store_put(*store, 7680, hop(1, 1, 1));
  EXPECT_TRUE(spectral_needs_analysis(*store, 0, 10000));  // nothing below 7680 yet
  spectral_store_put(*store, 0, hop(1, 1, 1));
  EXPECT_FALSE(spectral_needs_analysis(*store, 0, 10000));
  // The write position moved on: the newest hop is missing again.
  EXPECT_TRUE(spectral_needs_analysis(*store, 0, 10240));
  // The oldest held frame rounds up to the hop grid: 1 -> 512, already below what is done.
  spectral_store_put(*store, 8192, hop(1, 1, 1));
  EXPECT_FALSE(spectral_needs_analysis(*store, 1, 10240));
  // Nothing analysable when the oldest held frame lies past the newest hop.
  EXPECT_FALSE(spectral_needs_analysis(*store, 9000, 10240));
}

class ColumnBandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hops with centres 1024 and 1536 (slots 2 and 3): low 1 then low 3.
    spectral_store_put(*store_, 0, hop(1.0f, 0.0f, 0.0f));
    spectral_store_put(*store_, 512, hop(3.0f, 0.0f, 0.0f));
  }
  std::vector<ColumnBands> columns(std::size_t n, double start, double fpc, std::uint64_t lo = 0,
                                   std::uint64_t hi = 1u << 20) {
    std::vector<ColumnBands> out(n);
    spectral_column_bands(*store_, lo, hi, out, start, fpc);
    return out;
  }
  std::shared_ptr<SpectralStore> store_ = spectral_store_new(0, 48000, 2, 1u << 20);
};

TEST_F(ColumnBandsTest, NarrowColumnsBlendTheTwoNearestHopsByTheirCentres) {
  // Column [1100, 1200): centre 1150 lies 126/512 of the way from 1024 to 1536.
  const auto c = columns(1, 1100.0, 100.0);
  ASSERT_EQ(c[0].valid, 1u);
  const float frac = 126.0f / 512.0f;
  EXPECT_FLOAT_EQ(c[0].low, (1.0f - frac) * 1.0f + frac * 3.0f);
  EXPECT_FLOAT_EQ(c[0].weight, 1.0f);
  // Centre past the last hop: only slot 3 is present and is used alone.
  const auto after = columns(1, 1600.0, 100.0);
  ASSERT_EQ(after[0].valid, 1u);
  EXPECT_EQ(after[0].low, 3.0f);
  // Far from any hop: invalid.
  EXPECT_EQ(columns(1, 100000.0, 100.0)[0].valid, 0u);
}

TEST_F(ColumnBandsTest, WideColumnsWeighSlotsByOverlap) {
  // fpc 512 uses level 0; column [1024, 1536) covers slot 2 entirely and nothing of slot 3.
  auto c = columns(2, 1024.0, 512.0);
  ASSERT_EQ(c[0].valid, 1u);
  EXPECT_FLOAT_EQ(c[0].low, 1.0f);
  EXPECT_FLOAT_EQ(c[0].weight, 1.0f);
  EXPECT_FLOAT_EQ(c[1].low, 3.0f);
  // Half of each: [1280, 1792).
  c = columns(1, 1280.0, 512.0);
  EXPECT_FLOAT_EQ(c[0].low, 0.5f * 1.0f + 0.5f * 3.0f);
  EXPECT_FLOAT_EQ(c[0].weight, 1.0f);
  // fpc 4096 reads level 1 slot 0, which holds both hops.
  c = columns(1, 0.0, 4096.0);
  ASSERT_EQ(c[0].valid, 1u);
  EXPECT_FLOAT_EQ(c[0].low, 4.0f);
  EXPECT_FLOAT_EQ(c[0].weight, 2.0f);
}

TEST_F(ColumnBandsTest, OnlyFramesInsideTheHeldRangeCount) {
  // The column spans [0, 4096) but only [1024, 1280) is held: a quarter of level 1 slot 0.
  auto c = columns(1, 0.0, 4096.0, 1024, 1280);
  ASSERT_EQ(c[0].valid, 1u);
  EXPECT_FLOAT_EQ(c[0].weight, 2.0f * 256.0f / 4096.0f);
  EXPECT_EQ(columns(1, 0.0, 4096.0, 5000, 6000)[0].valid, 0u);
  EXPECT_EQ(columns(1, 0.0, 4096.0, 10, 10)[0].valid, 0u);
  // Unusable geometry leaves every column invalid.
  for (const auto& [start, fpc] : {std::pair{kNan, 1.0},
                                   {0.0, 0.0},
                                   {0.0, -1.0},
                                   {0.0, std::numeric_limits<double>::infinity()}}) {
    auto bad = columns(3, static_cast<double>(start), fpc);
    for (const auto& column : bad) EXPECT_EQ(column.valid, 0u);
  }
}

// The writer moves on hop by hop through a store whose slots wrap every 9 hops, so a slot index
// is reused by a new number all the time. A read accepted for a number must be exactly that
// number's write: never a mix of two writes, never the number that held the slot before.
TEST(SpectralStore, ReadersNeverSeeATornOrStaleSlot) {
  auto store = spectral_store_new(0, 48000, 2, 4096);  // 9 level-0 slots
  constexpr std::uint64_t kRounds = 50000;
  std::atomic<std::uint64_t> written{0};
  std::thread writer([&] {
    for (std::uint64_t round = 0; round < kRounds; ++round) {
      const auto stamp = static_cast<float>(round);
      spectral_store_put(*store, round * 512, {stamp, stamp, stamp, stamp, 1.0f});
      written.store(round + 1, std::memory_order_release);
    }
  });
  std::uint64_t accepted = 0;
  bool consistent = true;
  for (std::uint64_t done = 0; done < kRounds;) {
    done = written.load(std::memory_order_acquire);
    // Hop `round` has centre number round + 2; look at the slots around the writer.
    for (std::uint64_t number = done > 10 ? done - 10 : 0; number < done + 4; ++number) {
      if (auto v = spectral_slot_read(store->levels[0], number)) {
        ++accepted;
        const bool whole = v->low == v->mid && v->mid == v->high && v->high == v->energy;
        consistent =
            consistent && whole && v->low + 2.0f == static_cast<float>(number) && v->weight == 1.0f;
      }
    }
  }
  writer.join();
  EXPECT_TRUE(consistent) << accepted << " reads accepted";
}

}  // namespace
}  // namespace quorvane

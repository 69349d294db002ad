// ctest-labels: unit tsan
#include "src/dsp/spectral.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/concurrency/swap_slot.hpp"
#include "src/dsp/ring.hpp"

namespace quorvane {
namespace {

constexpr std::uint32_t kRate = 48000;

class FailingFft final : public kovra::RealFft {
 public:
  std::size_t size() const override { return kSpectralFftSize; }
  kovra::Status forward(std::span<const float>, std::span<std::complex<float>>) const override {
    return kovra::Error{"injected failure"};
  }
};

std::shared_ptr<const kovra::RealFft> fftw() {
  return *kovra::real_fft_new(kSpectralFftSize);
}

void fill_sine(RingStorage& ring, std::uint64_t from, std::uint64_t to, double hz, float amplitude,
               std::uint32_t rate = kRate) {
  for (std::uint64_t p = from; p < to; ++p) {
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(p) / rate;
    const auto x = static_cast<float>(static_cast<double>(amplitude) * std::sin(phase));
    for (std::uint64_t c = 0; c < ring.channels(); ++c) ring.store_sample(c, p, x);
  }
}

// Hop starts whose level-0 slot is present in the store.
std::size_t hops_present(const SpectralStore& store, std::uint64_t first, std::uint64_t last) {
  std::size_t present = 0;
  for (std::uint64_t p = first; p <= last; p += kSpectralHop) {
    if (spectral_slot_read(store.levels[0], (p + kSpectralHopCentre) / kSpectralHop)) ++present;
  }
  return present;
}

struct Drained {
  std::size_t hops = 0;
  std::size_t jobs = 0;  // including the last one, which found nothing
  bool work_left = true;
};

// Runs jobs at a fixed write position until one finds nothing to do (at most 1000 jobs, so a
// pass that restarts for ever fails the test instead of hanging it).
Drained run_until_idle(SpectralState& state, const RingStorage& ring, std::uint64_t w) {
  Drained d;
  while (d.jobs < 1000) {
    const SpectralPass pass = run_spectral_analysis(state, ring, w, kRate, nullptr);
    ++d.jobs;
    d.hops += pass.hops;
    d.work_left = pass.work_left;
    if (pass.hops == 0) break;
  }
  return d;
}

TEST(SpectralBandWeights, TableAt48kHz) {
  const struct {
    std::size_t bin;
    float low, mid, high;
  } cases[] = {
      {0, 0, 0, 0},               // 0 Hz
      {1, 0, 0, 0},               // 23.4 Hz, below 30 Hz
      {2, 1, 0, 0},               // 46.9 Hz
      {7, 1, 0, 0},               // 164 Hz
      {10, 0.5734f, 0.4266f, 0},  // 234.4 Hz, in the low fade
      {13, 0, 1, 0},              // 304.7 Hz
      {100, 0, 1, 0},             // 2343.75 Hz
      {160, 0, 0.5f, 0.5f},       // 3750 Hz, half-way through the high fade
      {300, 0, 0, 1},             // 7031.25 Hz
      {853, 0, 0, 1},             // 19992 Hz
      {854, 0, 0, 0},             // 20016 Hz, above 20 kHz
      {1024, 0, 0, 0},            // 24 kHz
  };
  for (const auto& c : cases) {
    const BandWeight w = spectral_band_weight(c.bin, kRate);
    EXPECT_NEAR(w.low, c.low, 1e-4f) << "bin " << c.bin;
    EXPECT_NEAR(w.mid, c.mid, 1e-4f) << "bin " << c.bin;
    EXPECT_NEAR(w.high, c.high, 1e-4f) << "bin " << c.bin;
  }
}

TEST(SpectralBandWeights, TopEdgeIsHalfTheRateBelow40kHz) {
  const struct {
    std::uint32_t rate;
    std::size_t last_bin_with_weight;
  } cases[] = {
      {22050, 1024},  // the top edge is 11025 Hz, bin 1024 itself
      {32000, 1024},
      {44100, 928},  // 19982 Hz; bin 929 is 20004 Hz
      {96000, 426},  // 19969 Hz
  };
  for (const auto& c : cases) {
    const BandWeight last = spectral_band_weight(c.last_bin_with_weight, c.rate);
    EXPECT_EQ(last.high, 1.0f) << c.rate;
    if (c.last_bin_with_weight < 1024) {
      const BandWeight above = spectral_band_weight(c.last_bin_with_weight + 1, c.rate);
      EXPECT_EQ(above.low + above.mid + above.high, 0.0f) << c.rate;
    }
  }
  // At 22.05 kHz bin 2 (21.5 Hz) is below the bottom edge, bin 3 (32.3 Hz) fully low.
  EXPECT_EQ(spectral_band_weight(2, 22050).low, 0.0f);
  EXPECT_EQ(spectral_band_weight(3, 22050).low, 1.0f);
  // Inside the edges the three weights always share one.
  for (std::size_t k = 3; k <= 1024; ++k) {
    const BandWeight w = spectral_band_weight(k, 22050);
    EXPECT_NEAR(w.low + w.mid + w.high, 1.0f, 1e-6f) << k;
  }
}

TEST(SpectralAnalyser, BuildsAHannWindowAndTheWeightSums) {
  const auto ring = ring_new(2, 4096, 5);
  const auto a = spectral_analyser_new(*ring, kRate, fftw());
  EXPECT_EQ(a->window[0], 0.0f);
  EXPECT_NEAR(a->window[kSpectralFftSize - 1], 0.0f, 1e-6f);
  EXPECT_NEAR(a->window[1023], 1.0f, 1e-5f);
  EXPECT_NEAR(a->window[100], a->window[kSpectralFftSize - 1 - 100], 1e-6f);
  float low = 0.0f;
  for (const BandWeight& w : a->band_weights) low += w.low;
  EXPECT_EQ(a->norm_low, low);
  EXPECT_GT(a->norm_mid, a->norm_low);
  EXPECT_GT(a->norm_high, a->norm_mid);
  EXPECT_EQ(a->generation, 5u);
  EXPECT_EQ(a->capacity, 4096u);
  EXPECT_EQ(a->channels, 2u);
}

TEST(SpectralAnalyser, TonesLandInTheirBand) {
  const struct {
    double hz;
    int band;  // 0 low, 1 mid, 2 high
  } cases[] = {{100.0, 0}, {1000.0, 1}, {8000.0, 2}};
  for (std::uint64_t channels : {1u, 2u}) {
    for (const auto& c : cases) {
      auto ring = ring_new(channels, 8192, 0);
      fill_sine(*ring, 0, 8192, c.hz, 0.5f);
      auto analyser = spectral_analyser_new(*ring, kRate, fftw());
      const SpectralValues v = analyse_hop(*analyser, *ring, 1000);
      float mean_square = 0.0f;
      for (std::uint64_t p = 1000; p < 1000 + kSpectralFftSize; ++p) {
        mean_square += ring->sample(0, p) * ring->sample(0, p);
      }
      mean_square /= static_cast<float>(kSpectralFftSize);
      const float bands[3] = {v.low, v.mid, v.high};
      for (int b = 0; b < 3; ++b) {
        if (b != c.band) {
          EXPECT_GT(bands[c.band], 100.0f * bands[b]) << c.hz << " Hz, band " << b;
        }
      }
      EXPECT_NEAR(v.energy, mean_square, 1e-5f) << c.hz;  // of the raw, unwindowed samples
      EXPECT_EQ(v.weight, 1.0f);
    }
  }
}

TEST(SpectralAnalyser, SilenceAndNonFiniteSamplesGiveZeroBands) {
  auto ring = ring_new(2, 4096, 0);
  ring->store_sample(0, 10, std::numeric_limits<float>::quiet_NaN());
  ring->store_sample(1, 20, std::numeric_limits<float>::infinity());
  auto analyser = spectral_analyser_new(*ring, kRate, fftw());
  const SpectralValues v = analyse_hop(*analyser, *ring, 0);
  EXPECT_EQ(v.low + v.mid + v.high + v.energy, 0.0f);
  EXPECT_EQ(v.weight, 1.0f);
}

TEST(SpectralAnalyser, AFailingFftGivesWeightZero) {
  auto ring = ring_new(2, 8192, 0);
  fill_sine(*ring, 0, 8192, 1000.0, 0.5f);
  auto analyser = spectral_analyser_new(*ring, kRate, std::make_shared<FailingFft>());
  const SpectralValues v = analyse_hop(*analyser, *ring, 0);
  EXPECT_EQ(v.low + v.mid + v.high + v.energy + v.weight, 0.0f);
  // No plan at all (planning failed) behaves the same.
  analyser->plan = nullptr;
  EXPECT_EQ(analyse_hop(*analyser, *ring, 0).weight, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// analyse_pending

TEST(SpectralPending, AFailingFftStoresHopsWithWeightZeroAndColoursNothing) {
  for (bool planning_fails : {false, true}) {
    SpectralState state;
    state.make_fft =
        [planning_fails](std::size_t) -> kovra::Result<std::shared_ptr<const kovra::RealFft>> {
      if (planning_fails) return kovra::Error{"no plan"};
      return std::shared_ptr<const kovra::RealFft>(std::make_shared<FailingFft>());
    };
    auto ring = ring_new(2, 65536, 0);
    fill_sine(*ring, 0, 20000, 1000.0, 0.5f);
    EXPECT_GT(analyse_pending(state, *ring, 20000, kRate), 0u);
    const auto store = state.store.load();
    const auto hop = spectral_slot_read(store->levels[0], 2);
    ASSERT_TRUE(hop.has_value());
    EXPECT_EQ(hop->weight, 0.0f);
    std::vector<ColumnBands> columns(4);
    spectral_column_bands(*store, 0, 20000, columns, 0.0, 4096.0);
    for (const ColumnBands& c : columns) EXPECT_EQ(c.valid, 0u);
  }
}

TEST(SpectralPending, NothingBeforeTheFirstWholeFftThenTheHopAtZero) {
  SpectralState state;
  auto ring = ring_new(2, 65536, 0);
  EXPECT_EQ(analyse_pending(state, *ring, 2047, kRate), 0u);
  auto store = state.store.load();
  ASSERT_NE(store, nullptr);  // built all the same, empty
  EXPECT_EQ(store->oldest_analysed.load(), kSpectralNothingAnalysed);

  EXPECT_EQ(analyse_pending(state, *ring, 2048, kRate), 1u);
  EXPECT_TRUE(spectral_slot_read(store->levels[0], 2).has_value());
  EXPECT_FALSE((*state.analyser.lock())->backfill_active);
  EXPECT_EQ(analyse_pending(state, *ring, 2048, kRate), 0u);
  EXPECT_EQ(analyse_pending(state, *ring, 2559, kRate), 0u);  // still hi = 0
  EXPECT_EQ(analyse_pending(state, *ring, 2560, kRate), 1u);  // the hop at 512
  EXPECT_EQ(state.store.load(), store);                       // same ring: same store
}

TEST(SpectralPending, FirstJobAfterTenSecondsTakesTheNewestHopThenTheOnesBelow) {
  SpectralState state;
  auto ring = ring_new(2, 524288, 0);
  const std::uint64_t w = 10 * kRate;
  const std::uint64_t hi = w / 512 * 512 - 2048;  // 477696
  EXPECT_EQ(analyse_pending(state, *ring, w, kRate), 64u);
  const auto store = state.store.load();
  EXPECT_EQ(store->newest_analysed.load(), hi);
  EXPECT_EQ(store->oldest_analysed.load(), hi - 63 * 512);
  EXPECT_EQ(hops_present(*store, hi - 63 * 512, hi), 64u);
  auto analyser = state.analyser.lock();
  EXPECT_EQ((*analyser)->next_pos, hi + 512);
  EXPECT_EQ((*analyser)->backfill_pos, hi - 64 * 512);
  EXPECT_TRUE((*analyser)->backfill_active);
}

// With the write position frozen (recording paused) the jobs fill everything held and then
// find nothing left; a forward pass that is ahead of hi is not "behind" it.
TEST(SpectralPending, FrozenWritePositionFinishesTheFillThenStops) {
  const struct {
    std::uint64_t capacity;
    std::uint64_t write_position;
    std::size_t hops;  // analysable hops held by the ring
  } cases[] = {
      {524288, 480000, 934},  // hops 0 .. 477696
      {131072, 500000, 252},  // wrapped: oldest 368928, hops 369152 .. 497664
      {4096, 4096, 5},        // hops 0 .. 2048
  };
  for (const auto& c : cases) {
    SpectralState state;
    auto ring = ring_new(2, c.capacity, 1);
    const Drained d = run_until_idle(state, *ring, c.write_position);
    EXPECT_EQ(d.hops, c.hops) << c.capacity;
    EXPECT_EQ(d.jobs, (c.hops + 63) / 64 + 1) << c.capacity;
    EXPECT_FALSE(d.work_left) << c.capacity;
    const std::uint64_t hi = c.write_position / 512 * 512 - 2048;
    EXPECT_EQ(hops_present(*state.store.load(), hi - (c.hops - 1) * 512, hi), c.hops);
    for (int again = 0; again < 3; ++again) {
      EXPECT_EQ(run_spectral_analysis(state, *ring, c.write_position, kRate, nullptr).hops, 0u);
    }
  }
}

TEST(SpectralPending, ForwardPassFollowsTheWritePositionAndCatchesUpAfterAPause) {
  SpectralState state;
  auto ring = ring_new(2, 1u << 20, 0);
  std::uint64_t w = 100000;
  ASSERT_FALSE(run_until_idle(state, *ring, w).work_left);
  // Ten hops more: one job does exactly those, newest first.
  w += 10 * 512;
  EXPECT_EQ(analyse_pending(state, *ring, w, kRate), 10u);
  const auto store = state.store.load();
  const std::uint64_t hi = w / 512 * 512 - 2048;
  EXPECT_EQ(store->newest_analysed.load(), hi);
  EXPECT_FALSE(spectral_needs_analysis(*store, 0, w));

  // A pause of 100 hops: the next job jumps to the newest hop and fills backwards from there.
  w += 100 * 512;
  const std::uint64_t hi2 = w / 512 * 512 - 2048;
  EXPECT_EQ(analyse_pending(state, *ring, w, kRate), 64u);
  EXPECT_EQ(store->newest_analysed.load(), hi2);
  EXPECT_EQ(hops_present(*store, hi2 - 63 * 512, hi2), 64u);
  EXPECT_LT(hops_present(*store, hi + 512, hi2), 100u);
  ASSERT_FALSE(run_until_idle(state, *ring, w).work_left);
  EXPECT_EQ(hops_present(*store, 0, hi2), hi2 / 512 + 1);
  EXPECT_FALSE(spectral_needs_analysis(*store, 0, w));
}

TEST(SpectralPending, ANewRingOrRateRebuildsAndDropsOldResults) {
  SpectralState state;
  auto ring = ring_new(2, 65536, 0);
  ASSERT_GT(analyse_pending(state, *ring, 30000, kRate), 0u);
  const auto first = state.store.load();

  auto resized = ring_new(2, 131072, 1);
  ASSERT_GT(analyse_pending(state, *resized, 30000, kRate), 0u);
  const auto second = state.store.load();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->generation, 1u);
  EXPECT_EQ(second->capacity, 131072u);

  ASSERT_GT(analyse_pending(state, *resized, 30000, 44100), 0u);
  const auto third = state.store.load();
  EXPECT_NE(third, second);
  EXPECT_EQ(third->sample_rate, 44100u);

  auto mono = ring_new(1, 131072, 2);
  ASSERT_GT(analyse_pending(state, *mono, 30000, 44100), 0u);
  EXPECT_EQ(state.store.load()->channels, 1u);
}

TEST(SpectralPending, RateZeroOrACancelledJobDoesNothing) {
  SpectralState state;
  auto ring = ring_new(2, 65536, 0);
  EXPECT_EQ(analyse_pending(state, *ring, 30000, 0), 0u);
  EXPECT_EQ(state.store.load(), nullptr);
  const SpectralPass pass = run_spectral_analysis(state, *ring, 30000, kRate, [] { return true; });
  EXPECT_EQ(pass.hops, 0u);
  EXPECT_EQ(state.store.load(), nullptr);
  EXPECT_TRUE(run_spectral_analysis(state, *ring, 60000, kRate, [] { return false; }).work_left);
}

TEST(SpectralWanted, AskedForWhileTheStoreIsMissingStaleOrIncomplete) {
  auto ring = ring_new(2, 65536, 4);
  EXPECT_TRUE(spectral_analysis_wanted(nullptr, *ring, 2048, kRate));
  EXPECT_FALSE(spectral_analysis_wanted(nullptr, *ring, 2047, kRate));  // not a whole FFT yet
  EXPECT_FALSE(spectral_analysis_wanted(nullptr, *ring, 30000, 0));     // rate unknown

  SpectralState state;
  ASSERT_FALSE(run_until_idle(state, *ring, 30000).work_left);
  const auto store = state.store.load();
  EXPECT_FALSE(spectral_analysis_wanted(store.get(), *ring, 30000, kRate));
  EXPECT_TRUE(spectral_analysis_wanted(store.get(), *ring, 30512, kRate));  // a new hop
  EXPECT_TRUE(spectral_analysis_wanted(store.get(), *ring, 30000, 44100));
  for (const auto& other : {ring_new(2, 65536, 5), ring_new(2, 131072, 4), ring_new(1, 65536, 4)}) {
    EXPECT_TRUE(spectral_analysis_wanted(store.get(), *other, 30000, kRate));
  }
}

// A resize installs its ring while the audio thread still records into the old one. Hops of the
// stretch the new ring does not hold yet are left for later, not analysed as silence and kept:
// once the audio thread took the ring over, every hop reads the tone.
TEST(SpectralPending, HopsAResizedRingDoesNotHoldYetAreAnalysedOnceItDoes) {
  kovra::SwapSlot<RingStorage> slot(ring_new(2, 65536, 0));
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> requested{0};
  SlotRingHome home(slot, written, requested);
  const auto old = slot.load();
  fill_sine(*old, 0, 20480, 440.0, 0.5f);
  written = 20480;
  ASSERT_EQ(resize_ring(home, 131072, 2, [] { return false; }), ResizeOutcome::Resized);
  const auto installed = slot.load();
  fill_sine(*old, 20480, 30720, 440.0, 0.5f);  // recorded before the audio thread looked
  written = 30720;

  SpectralState state;
  ASSERT_FALSE(run_until_idle(state, *installed, written).work_left);
  EXPECT_FALSE(spectral_analysis_wanted(state.store.load().get(), *installed, written, kRate))
      << "nothing more to do until the ring holds more";
  RingPeakState peaks;
  ring_adopt(*installed, *old, written, peaks);
  EXPECT_TRUE(spectral_analysis_wanted(state.store.load().get(), *installed, written, kRate));
  ASSERT_FALSE(run_until_idle(state, *installed, written).work_left);

  const auto store = state.store.load();
  std::size_t silent = 0;
  std::size_t hops = 0;
  for (std::uint64_t p = 0; p <= spectral_newest_hop(written); p += kSpectralHop, ++hops) {
    const auto values =
        spectral_slot_read(store->levels[0], (p + kSpectralHopCentre) / kSpectralHop);
    ASSERT_TRUE(values.has_value()) << "hop " << p;
    if (!(values->energy > 0.1f)) ++silent;
  }
  EXPECT_EQ(silent, 0u) << "of " << hops << " hops";
}

// The audio side writes a tone into the ring and moves the write position, a worker analyses, the
// editor reads columns, and a resize swaps a larger ring in halfway, which the audio side takes
// over as the recorder does. Every store a reader sees is whole: it belongs to one of the two
// rings, and its columns hold finite, non-negative values. Afterwards the analysis of the final
// ring covers all of it with the tone: no hop was lost or kept as silence across the swap.
TEST(SpectralPending, RecordingAnalysingAndReadingRunTogether) {
  SpectralState state;
  kovra::SwapSlot<RingStorage> slot(ring_new(2, 65536, 0));
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> requested{0};
  SlotRingHome home(slot, written, requested);
  std::atomic<bool> stop{false};
  constexpr std::uint64_t kBlocks = 2000;
  constexpr std::uint64_t kResizeAt = 1000 * 256;
  const auto tone = [](std::uint64_t p) {
    return static_cast<float>(std::sin(0.1 * static_cast<double>(p)));  // about 764 Hz
  };

  std::thread recorder([&] {
    std::shared_ptr<RingStorage> ring = slot.load();
    RingPeakState peaks;
    std::vector<StereoFrame> block(256);
    std::uint64_t w = 0;
    for (std::uint64_t b = 0; b < kBlocks; ++b) {
      if (const auto installed = slot.read(); installed.get() != ring.get()) {
        ring_adopt(*installed, *ring, w, peaks);
        ring = installed.adopt();
      }
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = {tone(w + i), -tone(w + i)};
      ring_record(*ring, peaks, w, block);
      w += block.size();
      written.store(w, std::memory_order_release);
      // While the resize copies, record on for a while at a pace it can follow, then wait for it
      // (real time leaves it far more room), so it finishes long before the end and frames
      // recorded meanwhile still reach the new ring through the take-over. Elsewhere only make
      // room for the others.
      while (w >= kResizeAt && slot.version() == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (w < kResizeAt + 8192) break;
      }
      if (b % 16 == 0) std::this_thread::yield();
    }
    stop.store(true);
  });
  std::thread resizer([&] {
    while (written.load() < kResizeAt) std::this_thread::yield();
    EXPECT_EQ(resize_ring(home, 131072, 2, [] { return false; }), ResizeOutcome::Resized);
  });
  std::thread worker([&] {
    while (!stop.load()) {
      const auto ring = slot.load();
      (void)run_spectral_analysis(state, *ring, written.load(std::memory_order_acquire), kRate,
                                  nullptr);
    }
  });
  std::size_t stores_seen = 0;
  std::vector<ColumnBands> columns(64);
  while (!stop.load()) {
    const std::uint64_t w = written.load(std::memory_order_acquire);
    const auto store = state.store.read();
    if (!store) continue;
    ++stores_seen;
    const bool first_ring = store->generation == 0 && store->capacity == 65536;
    const bool second_ring = store->generation == 1 && store->capacity == 131072;
    ASSERT_TRUE(first_ring || second_ring) << store->generation << " " << store->capacity;
    spectral_column_bands(*store, w > store->capacity ? w - store->capacity : 0, w, columns, 0.0,
                          static_cast<double>(w) / 64.0 + 1.0);
    for (const ColumnBands& c : columns) {
      if (c.valid == 0) continue;
      for (float v : {c.low, c.mid, c.high, c.energy, c.weight}) {
        ASSERT_TRUE(std::isfinite(v) && v >= 0.0f) << v;
      }
    }
  }
  recorder.join();
  resizer.join();
  worker.join();
  RecordProperty("stores_seen", static_cast<int>(stores_seen));

  const auto ring = slot.load();
  const std::uint64_t w = written.load();
  ASSERT_EQ(ring->generation(), 1u);
  ASSERT_EQ(w, kBlocks * 256);
  ASSERT_FALSE(run_until_idle(state, *ring, w).work_left);
  const auto store = state.store.load();
  ASSERT_EQ(store->generation, 1u);
  std::size_t silent = 0;
  for (std::uint64_t p = spectral_hop_at_or_after(w - ring->capacity());
       p <= spectral_newest_hop(w); p += kSpectralHop) {
    const auto values =
        spectral_slot_read(store->levels[0], (p + kSpectralHopCentre) / kSpectralHop);
    ASSERT_TRUE(values.has_value()) << "hop " << p;
    if (!(values->energy > 0.4f) || !(values->mid > 10.0f * values->low)) ++silent;
  }
  EXPECT_EQ(silent, 0u);
}

}  // namespace
}  // namespace quorvane

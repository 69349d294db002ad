// ctest-labels: unit asan
// A ring cache kept from frame to frame takes over the columns that read what they read before,
// and the extremes of runs of table entries that were not written since. Whatever the
// recording, the view and the ring did in between, its columns must be the ones a fresh cache
// computes and the ones the ring's own reads give.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "src/dsp/ring.hpp"
#include "src/dsp/ring_columns.hpp"
#include "src/dsp/waveform_cache.hpp"

namespace quorvane {
namespace {

// An envelope that changes every few hundred frames, so neighbouring columns differ.
StereoFrame frame_at(std::uint64_t p) {
  const auto t = static_cast<float>(p % 100000);
  // A level of its own for every 4096 frames, so every table entry and run of them differs.
  const auto block = static_cast<float>((p / 4096 * 2654435761u >> 8) % 997 + 1) / 997.0f;
  const auto level = block * static_cast<float>((p / 777) % 13 + 1) / 13.0f;
  return {level * std::sin(t * 0.37f), -level * std::cos(t * 0.011f)};
}

// The recorder's side: the ring slot with its published write position, and the writer.
class Recording {
 public:
  explicit Recording(std::uint64_t capacity)
      : writing_(ring_new(2, capacity, 1)), slot_(writing_) {}

  void record(std::uint64_t frames) {
    std::vector<StereoFrame> block(frames);
    for (std::uint64_t i = 0; i < frames; ++i) block[i] = frame_at(position_ + i);
    ring_record(*writing_, peaks_, position_, block);
    position_ += frames;
    written_.store(position_, std::memory_order_release);
  }
  // A resize copies the newest frames into a new ring, which readers see at once; the writer
  // takes it over at its next block (`adopt`).
  void resize(std::uint64_t capacity) {
    ASSERT_EQ(resize_ring(home_, capacity, 2, [] { return false; }), ResizeOutcome::Resized);
  }
  void adopt() {
    auto next = slot_.load();
    ring_adopt(*next, *writing_, position_, peaks_);
    writing_ = std::move(next);
  }
  std::shared_ptr<RingStorage> shown() const { return slot_.load(); }
  std::uint64_t position() const { return position_; }

 private:
  std::shared_ptr<RingStorage> writing_;
  kovra::SwapSlot<RingStorage> slot_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> requested_{0};
  SlotRingHome home_{slot_, written_, requested_};
  RingPeakState peaks_;
  std::uint64_t position_ = 0;
};

// The columns of a view as the ring reads them, one ring_range_minmax per column and channel:
// of the level's table up to the last block the range completes, of the samples after it.
// Column i starts at frame base + i * fpp, taken as the whole frame it is within 1e-6 of.
std::vector<ColumnPair> direct_columns(const WaveformView& view, const RingStorage& ring,
                                       std::uint64_t first, std::uint64_t end, std::size_t n) {
  const double fpp = view.frames_per_point;
  const double base = std::floor(std::max(view.start_frame, 0.0));
  const auto level = static_cast<RingLevel>(level_for(fpp));
  const std::uint64_t block = level == RingLevel::Peaks4096 ? 4096
                              : level == RingLevel::Peaks64 ? 64
                                                            : 1;
  const std::uint64_t complete = end / block * block;
  const auto lo_limit = static_cast<double>(first);
  const auto hi_limit = static_cast<double>(end);
  std::vector<ColumnPair> columns(2 * n, ColumnPair{0.0f, 0.0f});
  for (std::size_t i = 0; i < n; ++i) {
    double f0 = base + static_cast<double>(i) * fpp;
    if (std::fabs(f0 - std::round(f0)) <= 1e-6) f0 = std::round(f0);
    if (!(f0 < hi_limit && lo_limit < f0 + fpp)) continue;
    const auto lo = static_cast<std::uint64_t>(std::floor(std::max(lo_limit, f0)));
    const std::uint64_t hi = std::min(
        end, std::max(static_cast<std::uint64_t>(std::ceil(std::min(hi_limit, f0 + fpp))), lo + 1));
    for (std::uint64_t c = 0; c < 2; ++c) {
      ColumnPair pair;
      if (lo < complete) pair = ring_range_minmax(ring, level, lo, std::min(hi, complete), c);
      if (hi > complete) {
        const MinMax tail =
            ring_range_minmax(ring, RingLevel::Samples, std::max(lo, complete), hi, c);
        pair.min = std::min(pair.min, tail.min);
        pair.max = std::max(pair.max, tail.max);
      }
      columns[c * n + i] = pair;
    }
  }
  return columns;
}

enum class Action { Record, Resize, Adopt };
enum class View {
  Live,   // the whole held range across the width, as the overview follows it
  Back,   // `back` frames before the write position, at `fpp`
  Same,   // where the previous step left it
  Nudge,  // a quarter of a frame right of where it was
};

// The range the cache is asked for: the held range (what the overview shows), or one that ends
// `lag` frames before the write position and starts `back` frames before it (as a selection
// does, which the writer overtakes), kept as it is at the next steps.
struct Range {
  std::uint64_t back = 0;
  std::uint64_t lag = 0;
};

struct Step {
  Action action;
  std::uint64_t amount;  // frames recorded, or the new capacity
  View view;
  double back = 0.0;
  double fpp = 0.0;
  std::optional<Range> range = std::nullopt;
};

void expect_kept_columns_fresh(std::uint64_t capacity, std::span<const Step> steps) {
  constexpr float kWidth = 300.0f;
  Recording recording(capacity);
  RingWaveformCache kept;
  double start = 0.0;
  double fpp = 1.0;
  bool lagging = false;
  std::uint64_t lagging_first = 0;
  std::uint64_t lagging_end = 0;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE(testing::Message() << "step " << s);
    const Step& step = steps[s];
    switch (step.action) {
      case Action::Record:
        recording.record(step.amount);
        break;
      case Action::Resize:
        recording.resize(step.amount);
        break;
      case Action::Adopt:
        recording.adopt();
        break;
    }
    const auto ring = recording.shown();
    std::uint64_t end = ring_readable_until(*ring, recording.position());
    std::uint64_t first = end - std::min(end, ring->capacity());
    if (step.range) {
      lagging = true;
      lagging_first = recording.position() - step.range->back;
      lagging_end = recording.position() - step.range->lag;
    } else if (step.view != View::Nudge) {
      lagging = false;
    }
    if (lagging) {
      first = lagging_first;
      end = lagging_end;
    }
    if (step.view == View::Live) {
      start = static_cast<double>(first);
      fpp = static_cast<double>(end - first) / static_cast<double>(kWidth);
    } else if (step.view == View::Back) {
      start = static_cast<double>(recording.position()) - step.back;
      fpp = step.fpp;
    } else if (step.view == View::Nudge) {
      start += 0.25;
    }
    const WaveformView view{10.0f, 0.0f, 10.0f + kWidth, 80.0f, start, fpp};
    update_ring_column_cache(kept, view, *ring, nullptr, first, end);
    RingWaveformCache fresh;
    update_ring_column_cache(fresh, view, *ring, nullptr, first, end);
    ASSERT_EQ(kept.column_count, fresh.column_count);
    ASSERT_EQ(kept.channels, fresh.channels);
    ASSERT_EQ(kept.first_x, fresh.first_x);
    ASSERT_EQ(kept.columns.size(), fresh.columns.size());
    const std::vector<ColumnPair> direct =
        direct_columns(view, *ring, first, end, kept.column_count);
    for (std::size_t i = 0; i < fresh.columns.size(); ++i) {
      ASSERT_EQ(kept.columns[i].min, fresh.columns[i].min) << "pair " << i;
      ASSERT_EQ(kept.columns[i].max, fresh.columns[i].max) << "pair " << i;
      ASSERT_EQ(kept.columns[i].min, direct[i].min) << "pair " << i;
      ASSERT_EQ(kept.columns[i].max, direct[i].max) << "pair " << i;
    }
  }
}

TEST(RingColumnReuse, KeptColumnsEqualFreshOnesThroughAdvancesWrapsViewChangesAndResizes) {
  const Step narrow[] = {
      {Action::Record, 5000, View::Live},  // raw samples while the range is short
      {Action::Record, 37, View::Live},
      {Action::Record, 50, View::Back, 4000.25, 8.0},
      {Action::Record, 3, View::Same},  // the end moves within a 64-frame block
      {Action::Record, 64, View::Same},
      {Action::Record, 100, View::Back, 5000.0, 200.0},  // 64-frame blocks
      {Action::Record, 1, View::Same},
      {Action::Record, 63, View::Same},  // the block at the end completes its table entry
      {Action::Record, 0, View::Back, 4000.5, 200.0},  // scrolled by half a frame
      {Action::Record, 0, View::Back, 4000.5, 180.0},  // zoomed
      {Action::Record, 60000, View::Live},             // 4096-frame blocks
      {Action::Record, 1000, View::Live},              // past the end of the ring: wraps
      {Action::Record, 1600, View::Live},
      {Action::Record, 1600, View::Live},
      {Action::Record, 4095, View::Live},
      {Action::Record, 0, View::Back, 64000.0, 150.0, Range{64000, 1000}},
      {Action::Record, 3000, View::Nudge},  // overwrites the cells of the range's start
      {Action::Record, 0, View::Back, 62000.0, 150.0, Range{62000, 1000}},
      {Action::Record, 3000, View::Nudge},
      {Action::Record, 700, View::Back, 60000.5, 1500.0},
      {Action::Record, 5000, View::Same},
      {Action::Record, 200000, View::Live},  // several laps between two frames
      {Action::Record, 100, View::Back, 30000.0, 50.0},
      {Action::Record, 10, View::Same},
      {Action::Record, 0, View::Back, 30000.0, 25.0},  // zoomed into raw samples
      {Action::Resize, 32768, View::Live},             // shown before the writer takes it over
      {Action::Record, 500, View::Live},
      {Action::Adopt, 0, View::Live},
      {Action::Record, 300, View::Live},
      {Action::Record, 40000, View::Live},
      {Action::Record, 1200, View::Back, 20000.0, 100.0},
      {Action::Resize, 131072, View::Same},
      {Action::Adopt, 0, View::Same},
      {Action::Record, 2000, View::Live},
      {Action::Record, 64, View::Live},
  };
  expect_kept_columns_fresh(65536, narrow);
  // Columns of many 4096-frame entries, read through the runs of the table.
  const Step wide[] = {
      {Action::Record, 1100000, View::Live},  // full and wrapped
      {Action::Record, 1600, View::Live},
      {Action::Record, 1600, View::Live},
      {Action::Record, 0, View::Back, 1000000.0, 20000.0},  // 5 entries a column
      {Action::Record, 4096, View::Same},
      {Action::Record, 4096, View::Nudge},
      {Action::Record, 70000, View::Nudge},
      {Action::Record, 0, View::Back, 1040000.0, 70000.0},  // 17, across runs
      {Action::Record, 1600, View::Nudge},
      {Action::Record, 65536, View::Nudge},
      {Action::Record, 8192, View::Same},
      {Action::Record, 0, View::Back, 1040000.0, 40000.0, Range{1040000, 5000}},
      {Action::Record, 30000, View::Nudge},  // overwrites the entries of the range's start
      {Action::Resize, 262144, View::Live},
      {Action::Record, 3000, View::Live},
      {Action::Adopt, 0, View::Live},
      {Action::Record, 5000, View::Back, 250000.0, 30000.0},
      {Action::Record, 4096, View::Nudge},
  };
  expect_kept_columns_fresh(std::uint64_t{1} << 20, wide);
}

// A range that ends inside a block (a selection ending at the write position, then shortened
// while recording is paused) reads that block's part as samples, each time up to its own end.
TEST(RingColumnReuse, ARangeEndMovedInsideItsLastBlockIsReadAgain) {
  auto ring = ring_new(2, 16384, 1);
  std::vector<StereoFrame> frames(10000, StereoFrame{0.1f, 0.1f});
  for (std::size_t f = 9996; f < frames.size(); ++f) frames[f] = {0.9f, 0.9f};
  RingPeakState peaks;
  ring_record(*ring, peaks, 0, frames);
  RingWaveformCache cache;
  const WaveformView view{0.0f, 0.0f, 120.0f, 80.0f, 0.0, 100.0};
  update_ring_column_cache(cache, view, *ring, nullptr, 0, 10000);
  ASSERT_EQ(cache.columns[99].max, 0.9f);
  update_ring_column_cache(cache, view, *ring, nullptr, 0, 9995);
  EXPECT_EQ(cache.columns[99].max, 0.1f) << "the loud frames lie past the range's new end";
}

// Writing over recorded positions (as tools and tests do; the recorder only writes on) leaves no
// column behind, even where the range and view stay as they were apart from the range's end.
TEST(RingColumnReuse, ARewriteBelowTheClaimIsReadAgain) {
  Recording recording(16384);
  recording.record(10000);
  const auto ring = recording.shown();
  RingWaveformCache kept;
  const WaveformView view{0.0f, 0.0f, 100.0f, 50.0f, 0.0, 100.0};
  update_ring_column_cache(kept, view, *ring, nullptr, 0, 9000);
  struct Rewrite {
    const char* how;
    void (*apply)(RingStorage&);
  };
  const Rewrite rewrites[] = {
      {"ring_record",
       [](RingStorage& r) {
         RingPeakState peaks;
         const std::vector<StereoFrame> loud(64, StereoFrame{1.0f, -1.0f});
         ring_record(r, peaks, 128, loud);
       }},
      {"store_peak",
       [](RingStorage& r) {
         r.store_peak(RingLevel::Peaks64, 2, {-2, 2, -2, 2});
       }},
  };
  std::uint64_t end = 9000;
  for (const Rewrite& rewrite : rewrites) {
    SCOPED_TRACE(rewrite.how);
    rewrite.apply(*ring);
    update_ring_column_cache(kept, view, *ring, nullptr, 0, ++end);
    RingWaveformCache fresh;
    update_ring_column_cache(fresh, view, *ring, nullptr, 0, end);
    ASSERT_EQ(kept.columns.size(), fresh.columns.size());
    for (std::size_t i = 0; i < fresh.columns.size(); ++i) {
      ASSERT_EQ(kept.columns[i].min, fresh.columns[i].min) << "pair " << i;
      ASSERT_EQ(kept.columns[i].max, fresh.columns[i].max) << "pair " << i;
    }
  }
}

}  // namespace
}  // namespace quorvane

// ctest-labels: unit tsan asan
#include "src/dsp/render.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/concurrency/swap_slot.hpp"

namespace quorvane {
namespace {

// Ramp values stay exact in a float up to 2^24; the writer wraps them there.
constexpr std::uint64_t kRampWrap = std::uint64_t{1} << 24;

float left_value(std::uint64_t position) {
  return static_cast<float>(position % kRampWrap);
}
float right_value(std::uint64_t position) {
  return -left_value(position) - 0.5f;
}

// Records the ramp over positions [from, to) into the ring.
void record_ramp(RingStorage& ring, RingPeakState& peaks, std::uint64_t from, std::uint64_t to) {
  std::vector<StereoFrame> frames;
  for (std::uint64_t p = from; p < to; ++p) frames.push_back({left_value(p), right_value(p)});
  ring_record(ring, peaks, from, frames);
}

// The clip holds exactly the ramp frames of its source range, in recording order.
void expect_ramp(const ClipBuffer& clip) {
  ASSERT_TRUE(clip_is_consistent(clip));
  ASSERT_EQ(clip.source_end - clip.source_start, clip.frames);
  for (std::size_t f = 0; f < clip.frames; ++f) {
    const std::uint64_t p = clip.source_start + f;
    ASSERT_EQ(clip.samples[f * clip.channels], left_value(p)) << "frame " << f;
    if (clip.channels == 2) {
      ASSERT_EQ(clip.samples[f * 2 + 1], right_value(p)) << "frame " << f;
    }
  }
}

TEST(RenderRingRange, ClampsToWhatTheRingHolds) {
  const auto ring = ring_new(2, 4096, 1);
  RingPeakState peaks;
  record_ramp(*ring, peaks, 0, 10'000);  // holds [5904, 10000)
  struct Case {
    const char* name;
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t expected_start;
    std::uint64_t expected_end;
  };
  const Case cases[] = {
      {"inside, across the wrap point", 7000, 9000, 7000, 9000},
      {"reaches before the oldest frame", 100, 6000, 5904, 6000},
      {"reaches past the write position", 9990, 20'000, 9990, 10'000},
      {"all of it", 0, UINT64_MAX, 5904, 10'000},
      {"wholly before the oldest frame", 100, 5904, 0, 0},
      {"starts at the write position", 10'000, 10'050, 0, 0},
      {"empty", 8000, 8000, 0, 0},
  };
  for (const Case& c : cases) {
    const ClipBuffer clip = render_ring_range(*ring, 10'000, c.start, c.end, 44100);
    EXPECT_EQ(clip.channels, 2u) << c.name;
    EXPECT_EQ(clip.sample_rate, 44100u) << c.name;
    EXPECT_EQ(clip.source_start, c.expected_start) << c.name;
    EXPECT_EQ(clip.source_end, c.expected_end) << c.name;
    EXPECT_EQ(clip.frames, c.expected_end - c.expected_start) << c.name;
    expect_ramp(clip);
  }
}

TEST(RenderRingRange, MonoRingGivesAMonoClip) {
  const auto ring = ring_new(1, 4096, 1);
  RingPeakState peaks;
  record_ramp(*ring, peaks, 0, 5000);
  const ClipBuffer clip = render_ring_range(*ring, 5000, 4000, 4500, 48000);
  EXPECT_EQ(clip.channels, 1u);
  EXPECT_EQ(clip.frames, 500u);
  expect_ramp(clip);
  EXPECT_EQ(render_ring_range(*ring, 5000, 6000, 7000, 48000).channels, 1u);
}

// A resize installs its ring while the audio thread still records into the old one. Until the
// audio thread takes the new ring over, a render from it ends where the resize's copy ended:
// never silence for the frames recorded meanwhile. A reader still holding the old ring after the
// take-over gets what was recorded into it, never the positions recorded into the new one.
TEST(RenderRingRange, ReadsOnlyWhatAResizedOrLeftRingHolds) {
  kovra::SwapSlot<RingStorage> slot(ring_new(2, 16384, 1));
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> requested{0};
  SlotRingHome home(slot, written, requested);
  const auto old = slot.load();
  RingPeakState peaks;
  record_ramp(*old, peaks, 0, 1000);
  written = 1000;
  ASSERT_EQ(resize_ring(home, 32768, 2, [] { return false; }), ResizeOutcome::Resized);
  const auto installed = slot.load();
  record_ramp(*old, peaks, 1000, 1500);  // the audio thread has not looked at the slot yet
  written = 1500;

  ClipBuffer clip = render_ring_range(*installed, written, 500, 1500, 48000);
  EXPECT_EQ(clip.source_start, 500u);
  EXPECT_EQ(clip.source_end, 1000u) << "frames the new ring does not hold yet";
  expect_ramp(clip);

  ring_adopt(*installed, *old, 1500, peaks);
  clip = render_ring_range(*installed, written, 500, 1500, 48000);
  EXPECT_EQ(clip.frames, 1000u);
  expect_ramp(clip);

  record_ramp(*installed, peaks, 1500, 2000);
  written = 2000;
  clip = render_ring_range(*old, written, 0, 2000, 48000);
  EXPECT_EQ(clip.source_end, 1500u) << "the old ring got nothing past the take-over";
  expect_ramp(clip);
}

// The audio thread keeps recording while the editor renders the whole ring, so the oldest frames
// are overwritten while they are copied: every clip is still one stretch of the ramp (never
// frames from two laps of the ring), trimmed at the front where the writer got there first, and
// the test goes on until that race has happened.
TEST(RenderRingRange, NeverMixesMomentsWhileTheRingIsWritten) {
  const auto ring = ring_new(2, 4096, 1);
  std::atomic<std::uint64_t> write_position{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    RingPeakState peaks;
    std::vector<StereoFrame> block(64);
    std::uint64_t position = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = {left_value(position + i), right_value(position + i)};
      }
      ring_record(*ring, peaks, position, block);
      position += block.size();
      write_position.store(position, std::memory_order_release);
      std::this_thread::yield();
    }
  });
  while (write_position.load(std::memory_order_acquire) < 4 * 4096) std::this_thread::yield();

  std::size_t renders = 0;
  std::size_t trimmed = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((renders < 2000 || trimmed == 0) && std::chrono::steady_clock::now() < give_up) {
    const std::uint64_t written = write_position.load(std::memory_order_acquire);
    const ClipBuffer clip = render_ring_range(*ring, written, 0, written, 48000);
    ++renders;
    expect_ramp(clip);
    if (::testing::Test::HasFatalFailure()) break;
    // Everything may have been overwritten during the copy; what is left ends where asked.
    if (clip.frames > 0) {
      EXPECT_EQ(clip.source_end, written);
    }
    if (clip.frames < 4096) ++trimmed;
  }
  stop.store(true);
  writer.join();
  EXPECT_GT(trimmed, 0u) << "the writer never overtook a render in " << renders << " renders";
}

}  // namespace
}  // namespace quorvane

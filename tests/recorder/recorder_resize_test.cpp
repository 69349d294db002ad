// ctest-labels: unit tsan
// "Buffer Length" changes while recording: the resize job runs on the real task pool while the
// audio thread keeps recording, and no recorded frame may be lost or mixed up.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/dsp/recorder.hpp"
#include "src/plugin.hpp"
#include "tests/recorder/recorder_fixture.hpp"

namespace quorvane {
namespace {

constexpr double kRate = 4096.0;  // small rings: 1 min = 245760 frames
constexpr std::size_t kChunk = 512;

float expected_left(std::uint64_t p) {
  return 0.001f * static_cast<float>(p % 997 + 1);
}
float expected_right(std::uint64_t p) {
  return -expected_left(p);
}

class ResizeWhileRecording : public ::testing::Test {
 protected:
  void SetUp() override { EXPECT_TRUE(plugin_prepare(*plugin, kRate, kChunk).ok()); }

  void record_chunk() {
    const std::uint64_t start = plugin->engine.write_count;
    for (std::size_t i = 0; i < kChunk; ++i) {
      io.in[0][i] = expected_left(start + i);
      io.in[1][i] = expected_right(start + i);
    }
    host.process(*plugin, io);
  }

  // Waits until the resize job has put a ring of `capacity` frames in place, recording on
  // meanwhile when `recording` (the audio thread posts the request, and keeps recording while the
  // job copies). However long the job takes on a busy machine, the wait ends with it: a job that
  // cannot get the memory fails the test instead.
  void wait_for_resize_job(std::uint64_t capacity, bool recording) {
    const RecorderShared& shared = *plugin->params->shared;
    while (shared.ring.load()->capacity() != capacity) {
      ASSERT_EQ(shared.resize_failures.load(), 0u);
      if (recording) record_chunk();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Records until the resize job has given the engine a ring of `capacity` frames, then a little
  // more.
  void record_until_capacity(std::uint64_t capacity) {
    wait_for_resize_job(capacity, true);
    record_chunk();  // the audio thread takes the new ring over
    ASSERT_EQ(plugin->engine.ring->capacity(), capacity);
    for (int i = 0; i < 8; ++i) record_chunk();
  }

  // Every frame the ring still holds is the one recorded at its position.
  void expect_newest_frames_intact(std::uint64_t expected_span) {
    const RingStorage& ring = *plugin->engine.ring;
    const std::uint64_t w = plugin->engine.write_count;
    const std::uint64_t span = std::min<std::uint64_t>({w, ring.capacity(), expected_span});
    std::uint64_t bad = 0;
    for (std::uint64_t p = w - span; p < w; ++p) {
      if (ring.sample(0, p) != expected_left(p) || ring.sample(1, p) != expected_right(p)) ++bad;
    }
    EXPECT_EQ(bad, 0u) << "of the newest " << span << " frames";
    const auto peaks = ring_range_minmax(ring, RingLevel::Peaks4096, w - span, w, 0);
    EXPECT_GT(peaks.max, 0.9f);
  }

  std::unique_ptr<RecorderPlugin> plugin = plugin_new();
  test::Host host;
  test::ChunkIo io{2, 2, kChunk};
};

TEST_F(ResizeWhileRecording, GrowingAndShrinkingLosesNoAudio) {
  const std::uint64_t one_minute = wanted_ring_capacity(0, kRate);
  const std::uint64_t two_minutes = wanted_ring_capacity(1, kRate);
  plugin->params->buffer_length.value = 0;
  record_until_capacity(one_minute);
  while (plugin->engine.write_count < one_minute + 10000) record_chunk();

  plugin->params->buffer_length.value = 1;
  record_until_capacity(two_minutes);
  // The grown ring holds what the small one had (up to its capacity) plus all that followed.
  expect_newest_frames_intact(one_minute);
  EXPECT_EQ(plugin->params->shared->requested_capacity.load(), 0u);

  while (plugin->engine.write_count < 2 * two_minutes) record_chunk();
  plugin->params->buffer_length.value = 0;
  record_until_capacity(one_minute);
  expect_newest_frames_intact(one_minute);
}

// An output device switch prepares again for a larger block after a "Buffer Length" change:
// the ring the resize installed already has the wanted size, so the recording stays, whether or
// not the audio thread took that ring over before the preparation.
TEST_F(ResizeWhileRecording, PreparingForALargerBlockAfterALengthChangeKeepsTheRecording) {
  const std::uint64_t two_minutes = wanted_ring_capacity(1, kRate);
  for (const bool taken_over : {true, false}) {
    SCOPED_TRACE(taken_over ? "ring taken over" : "ring installed, not yet taken over");
    // A fresh one-minute recording (another rate first, so preparation builds a new ring).
    plugin->params->buffer_length.value = 0;
    EXPECT_TRUE(plugin_prepare(*plugin, kRate * 2, kChunk).ok());
    EXPECT_TRUE(plugin_prepare(*plugin, kRate, kChunk).ok());
    for (int i = 0; i < 40; ++i) record_chunk();
    const std::uint64_t generation = plugin->engine.ring->generation();
    plugin->params->buffer_length.value = 1;
    record_chunk();  // asks for the larger ring
    // The resize job installs it; wait for that without letting the audio thread look.
    RecorderShared& shared = *plugin->params->shared;
    wait_for_resize_job(two_minutes, false);
    if (taken_over) record_chunk();
    const std::uint64_t written = plugin->engine.write_count;

    EXPECT_TRUE(plugin_prepare(*plugin, kRate, 4 * kChunk).ok());
    EXPECT_EQ(plugin->engine.write_count, written);
    EXPECT_EQ(plugin->engine.ring->capacity(), two_minutes);
    EXPECT_EQ(plugin->engine.ring, shared.ring.load());
    EXPECT_EQ(plugin->engine.ring->generation(), generation + 1);
    record_chunk();
    expect_newest_frames_intact(written + kChunk);
  }
}

}  // namespace
}  // namespace quorvane

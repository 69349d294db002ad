// ctest-labels: unit asan
// The recorder's preparation and audio process, driven through the plug-in's process entry.
#include "src/dsp/recorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/plugin.hpp"
#include "tests/recorder/recorder_fixture.hpp"
#include "tests/support/alloc_trap.hpp"

namespace quorvane {
namespace {

using test::ChunkIo;
using test::Host;

// Each row gives the exact capacity wanted_ring_capacity must return, always a whole multiple of
// 4096 frames; for example, index 1 at 48000 Hz asks for 120 s × 48000 = 5 760 000 frames, and 5
// 760 000 / 4096 = 1406.25 rounds up to 1407 blocks, or 5 763 072 frames.
TEST(RecorderCapacity, FollowsBufferLengthAndRate) {
  struct Case {
    std::uint32_t index;
    double rate;
    std::uint64_t capacity;
  };
  // The last row checks that a huge rate saturates at the largest multiple of 4096 a uint64 can
  // hold instead of wrapping around.
  const Case cases[] = {
      {1, 48000.0, 5763072},   // 5 760 000 rounded up to a multiple of 4096
      {0, 44100.0, 2646016},   // 2 646 000 rounded up
      {4, 48000.0, 57602048},  // 20 min
      {7, 48000.0, 2883584},   // unknown index counts as 1 min
      {1, 0.5, 4096},          // rates below 1 count as 1
      {1, std::nan(""), 4096},
      {4, 1e300, (std::numeric_limits<std::uint64_t>::max() / 4096) * 4096},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wanted_ring_capacity(c.index, c.rate), c.capacity) << c.index << " @ " << c.rate;
  }
}

// The generation and marker epoch are read before the first preparation, so that building a ring
// shows up as exactly one step of each.
TEST(RecorderPrepare, BuildsTheRingOnceAndPublishesTheRate) {
  auto plugin = plugin_new();
  RecorderShared& shared = *plugin->params->shared;
  const std::uint64_t generation = shared.ring.load()->generation();
  const std::uint64_t epoch = shared.markers->epoch();

  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 512).ok());
  auto ring = shared.ring.load();
  EXPECT_EQ(ring->capacity(), 5763072u);
  EXPECT_EQ(ring->channels(), 2u);
  EXPECT_EQ(ring->generation(), generation + 1);
  EXPECT_EQ(plugin->engine.ring, ring);
  EXPECT_EQ(shared.sample_rate.load(), 48000u);
  EXPECT_EQ(shared.write_position.load(), 0u);
  EXPECT_EQ(shared.markers->epoch(), epoch + 1);

  Host host;
  ChunkIo io(2, 2, 256);
  host.process(*plugin, io);
  EXPECT_EQ(plugin->engine.write_count, 256u);

  // Same rate and length: the ring and the recording stay; only the scratch follows the block.
  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 2048).ok());
  // The same ring pointer and the unchanged write count of 256 show that a new block size alone
  // keeps the recording.
  EXPECT_EQ(shared.ring.load(), ring);
  EXPECT_EQ(plugin->engine.write_count, 256u);
  EXPECT_EQ(plugin->engine.audition_scratch.size(), 2048u);

  // Rate 0.5 is published as 1 and block size 0 still gives a one-sample scratch; the changed rate
  // builds a new 4096-frame ring, so the recording restarts at 0.
  EXPECT_TRUE(plugin_prepare(*plugin, 0.5, 0).ok());
  EXPECT_EQ(shared.ring.load()->capacity(), 4096u);
  EXPECT_EQ(shared.sample_rate.load(), 1u);
  EXPECT_EQ(plugin->engine.audition_scratch.size(), 1u);
  EXPECT_EQ(plugin->engine.write_count, 0u);
}

// NaN, both infinities, the subnormals 1e-40 and -1e-39, and -0.0 must all come out as +0.0, in
// the output and in the ring alike.
TEST(RecorderProcess, SanitisesEverySampleOnItsWayInAndOut) {
  auto plugin = plugin_new();
  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 8).ok());
  Host host;
  ChunkIo io(2, 2, 6);
  const float inf = std::numeric_limits<float>::infinity();
  io.in[0] = {std::nanf(""), inf, -inf, 1e-40f, -0.0f, 0.5f};
  io.in[1] = {0.25f, -0.75f, 0.0f, 0.0f, 0.0f, -1e-39f};
  host.process(*plugin, io);

  const std::vector<float> left = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f};
  const std::vector<float> right = {0.25f, -0.75f, 0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(io.out[0], left);
  EXPECT_EQ(io.out[1], right);
  // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign bit is checked separately.
  for (float v : io.out[0]) EXPECT_FALSE(std::signbit(v) && v == 0.0f) << "-0.0 passed through";
  const RingStorage& ring = *plugin->engine.ring;
  for (std::uint64_t p = 0; p < 6; ++p) {
    EXPECT_EQ(ring.sample(0, p), left[p]);
    EXPECT_EQ(ring.sample(1, p), right[p]);
  }
  // Both meters read 0.75, the absolute value of -0.75, which can only happen if the peaks are
  // taken after sanitizing, so the infinities do not count.
  EXPECT_EQ(read_meter(*plugin->meters, kInputPeakMeter), 0.75f);
  EXPECT_EQ(read_meter(*plugin->meters, kOutputPeakMeter), 0.75f);
}

// The first chunk records 64 frames of 0.5; the paused second chunk of 0.25 reaches the output but
// leaves the ring, the write count and the peaks untouched.
TEST(RecorderProcess, PauseKeepsTheRingButPassesTheInput) {
  auto plugin = plugin_new();
  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 64).ok());
  Host host;
  ChunkIo io(2, 2, 64);
  std::fill(io.in[0].begin(), io.in[0].end(), 0.5f);
  host.process(*plugin, io);
  plugin->params->record_pause.value = true;
  std::fill(io.in[0].begin(), io.in[0].end(), 0.25f);
  host.process(*plugin, io);

  RecorderShared& shared = *plugin->params->shared;
  EXPECT_EQ(plugin->engine.write_count, 64u);
  EXPECT_EQ(shared.write_position.load(), 64u);
  EXPECT_TRUE(shared.paused.load());
  EXPECT_EQ(io.out[0][10], 0.25f);
  EXPECT_EQ(plugin->engine.ring->sample(0, 0), 0.5f);
  const auto peak = ring_range_minmax(*plugin->engine.ring, RingLevel::Peaks64, 0, 64, 0);
  EXPECT_EQ(peak.max, 0.5f);
}

// With two inputs but one output, the engine publishes one channel and asks for a one-channel ring
// of the same capacity; until then the stereo ring's right column repeats the left (0.5, not the
// right input's -0.5).
TEST(RecorderProcess, MonoOutputRecordsOneColumnAndAsksForAOneChannelRing) {
  auto plugin = plugin_new();
  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 16).ok());
  Host host;
  ChunkIo io(2, 1, 16);
  io.in[0].assign(16, 0.5f);
  io.in[1].assign(16, -0.5f);
  host.process(*plugin, io);
  RecorderShared& shared = *plugin->params->shared;
  EXPECT_EQ(shared.channels.load(), 1u);
  EXPECT_EQ(shared.requested_channels.load(), 1u);
  EXPECT_EQ(shared.requested_capacity.load(), 5763072u);
  EXPECT_EQ(plugin->engine.ring->sample(1, 3), 0.5f) << "right column repeats the left";
  EXPECT_EQ(io.out[0][3], 0.5f);
}

// The meter slots are preset to 1.0 so that a zero-frame chunk is seen to overwrite them with 0
// instead of leaving stale peaks.
TEST(RecorderProcess, EmptyChunkPublishesZeroPeaks) {
  auto plugin = plugin_new();
  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 16).ok());
  plugin->meters->slots[0] = 1.0f;
  plugin->meters->slots[1] = 1.0f;
  Host host;
  ChunkIo io(2, 2, 0);
  host.process(*plugin, io);
  EXPECT_EQ(read_meter(*plugin->meters, kInputPeakMeter), 0.0f);
  EXPECT_EQ(read_meter(*plugin->meters, kOutputPeakMeter), 0.0f);
  EXPECT_EQ(plugin->engine.write_count, 0u);
}

// The first chunk runs outside the trap; the 400 chunks after it, with the transport advancing,
// must not allocate.
TEST(RecorderProcess, SteadyStateChunksNeverAllocate) {
  auto plugin = plugin_new();
  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 128).ok());
  Host host;
  host.transport.playing = true;
  ChunkIo io(2, 2, 128);
  for (std::size_t i = 0; i < 128; ++i) io.in[0][i] = std::sin(static_cast<float>(i) * 0.1f);
  host.process(*plugin, io);  // first chunk: the after-process hook and any lazy set-up
  const kovra::test::AllocTrapScope trap;
  for (int chunk = 0; chunk < 400; ++chunk) {
    host.transport.position_beats += 0.05;
    host.process(*plugin, io);
  }
}

// A fresh plug-in is built for each case so that no earlier value leaks in; buffer length rounds
// half up and clamps to 0..4 (2.5 gives 3, 99 gives 4, -1 gives 0), while audition is on only
// above 0.5; id 999 must be ignored.
TEST(PluginProcess, ParameterEventsUseTheirRoundingRules) {
  struct Case {
    std::uint32_t id;
    double value;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {kBufferLengthId, 2.5, 3},  {kBufferLengthId, 99.0, 4}, {kBufferLengthId, -1.0, 0},
      {kAuditionId, 0.5, 0},      {kAuditionId, 0.500001, 1}, {kRecordPauseId, 1.0, 1},
      {kAuditionLoopId, 0.75, 1},
  };
  for (const auto& c : cases) {
    auto plugin = plugin_new();
    EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 16).ok());
    Host host;
    host.events.push(kovra::TimedEvent{kovra::ParamChange{c.id, c.value}, 0, 0});
    host.events.push(kovra::TimedEvent{kovra::ParamChange{999, 1.0}, 0, 0});  // not ours
    ChunkIo io(2, 2, 16);
    host.process(*plugin, io);
    const RecorderParams& p = *plugin->params;
    // The last branch serves the kAuditionLoopId row.
    const std::uint32_t got = c.id == kBufferLengthId  ? p.buffer_length.value.load()
                              : c.id == kAuditionId    ? p.audition.value.load()
                              : c.id == kRecordPauseId ? p.record_pause.value.load()
                                                       : p.audition_loop.value.load();
    EXPECT_EQ(got, c.expected) << c.id << " " << c.value;
  }
}

#if defined(__x86_64__)
// stmxcsr reads the SSE control register, so comparing it before and after shows that process
// restores whatever floating-point mode it changed.
TEST(PluginProcess, RestoresTheFloatingPointModeAndRunsTheHookOnce) {
  auto plugin = plugin_new();
  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 16).ok());
  Host host;
  ChunkIo io(2, 2, 16);
  const unsigned before = __builtin_ia32_stmxcsr();
  {
    // A busy byte record keeps the hook for the next chunk.
    auto held = plugin->shared_bytes->bytes.lock();
    // While the lock is held, the hook cannot run and stays pending; the next chunk runs it and
    // clears it.
    host.process(*plugin, io);
    EXPECT_TRUE(plugin->after_process);
  }
  host.process(*plugin, io);
  EXPECT_FALSE(plugin->after_process);
  EXPECT_EQ(__builtin_ia32_stmxcsr(), before);
}
#endif

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The samples are interleaved, so frames × 2 values are all set to one level.
ClipBuffer constant_clip(std::size_t frames, float value) {
  ClipBuffer clip;
  clip.channels = 2;
  clip.frames = frames;
  clip.samples.assign(frames * 2, value);
  return clip;
}

// The input is a constant 0.125, so any output sample shows whether it came from the clip or from
// the input.
class RecorderAudition : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 256).ok());
    io.in[0].assign(256, 0.125f);
    io.in[1].assign(256, 0.125f);
  }
  RecorderShared& shared() { return *plugin->params->shared; }

  std::unique_ptr<RecorderPlugin> plugin = plugin_new();
  test::Host host;
  test::ChunkIo io{2, 2, 256};
};

// The fade-in lasts 128 frames from gain 0, so frame 64 of the full-scale clip plays at 64/128 =
// 0.5; after the 200-frame clip the voice goes idle and the position is published as -1.
TEST_F(RecorderAudition, PlaysThePublishedClipThenPassesTheInputAgain) {
  publish_audition_clip(shared(), constant_clip(200, 1.0f), 0);
  plugin->params->audition.value = true;
  host.process(*plugin, io);
  EXPECT_EQ(io.out[0][0], 0.0f);      // the fade-in starts from silence
  EXPECT_EQ(io.out[0][64], 0.5f);     // 64/128 of the way up
  EXPECT_EQ(io.out[0][199], 1.0f);    // the clip's last frame at full gain
  EXPECT_EQ(io.out[0][200], 0.0f);    // the voice turns idle on this frame
  EXPECT_EQ(io.out[0][201], 0.125f);  // the input again after it
  EXPECT_EQ(shared().audition_position.load(), -1);
  // The input was recorded under the audition all the same.
  EXPECT_EQ(plugin->engine.ring->sample(0, 10), 0.125f);

  // Audition off: the finished clip is let go, through the retire queue.
  plugin->params->audition.value = false;
  // One chunk with audition off is enough for the engine to drop both its adopted clip and the
  // voice's clip.
  host.process(*plugin, io);
  EXPECT_EQ(plugin->engine.adopted_clip, nullptr);
  EXPECT_EQ(plugin->engine.voice.clip, nullptr);
}

// The mono ramp makes every frame distinct: frame f holds 0.5 + 1e-5·f, so an output sample
// reveals which frame played.
TEST_F(RecorderAudition, SeeksJumpAtOnceWhenSilentAndFadeOutWhenAudible) {
  ClipBuffer ramp;
  ramp.channels = 1;
  ramp.frames = 10000;
  for (std::size_t f = 0; f < ramp.frames; ++f)
    ramp.samples.push_back(0.5f + 1e-5f * static_cast<float>(f));
  publish_audition_clip(shared(), ramp, 9000);
  plugin->params->audition.value = true;
  plugin->params->audition_loop.value = true;
  shared().seek_request = 20000;  // beyond the end: the last frame; nothing heard yet
  host.process(*plugin, io);
  // The seek landed before any frame was heard: the fade-in started on the clip's last frame
  // (at gain 0), the loop went on from frame 0 at 1/128, and 254 more frames followed; without
  // the jump the voice would be at 9256, playing frames from 9000.
  EXPECT_EQ(io.out[0][0], 0.0f);
  // Output frame 1 is clip frame 0 at 1/128 gain, because the loop wrapped from the last frame,
  // 9999.
  EXPECT_EQ(io.out[0][1], ramp.samples[0] / 128.0f);
  // 255 = the loop's restart at output frame 1 plus the 255 frames from there to the end of the
  // 256-frame block.
  EXPECT_EQ(plugin->engine.voice.position, 255u);
  EXPECT_EQ(plugin->engine.voice.state, AuditionState::Playing);

  // This seek arrives while the clip is audible, so the voice first fades out, then jumps and
  // fades in again, ending within one block after 5000.
  shared().seek_request = 5000;
  host.process(*plugin, io);
  EXPECT_EQ(plugin->engine.voice.state, AuditionState::FadeIn) << "faded out, then jumped";
  EXPECT_GE(plugin->engine.voice.position, 5000u);
  EXPECT_LT(plugin->engine.voice.position, 5256u);
  EXPECT_EQ(shared().seek_request.load(), -1);
}

// A seek meant for the old clip must not apply to the newly published one.
TEST_F(RecorderAudition, PublishingCancelsAPendingSeek) {
  shared().seek_request = 42;
  publish_audition_clip(shared(), constant_clip(10, 1.0f), 0);
  EXPECT_EQ(shared().seek_request.load(), -1);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The chunk sizes come from a 64-bit linear congruential step using its high bits, giving sizes of
// 1 to 4096 frames; 480 000 frames fit well within the 5 763 072-frame ring, so no frame is
// overwritten.
TEST(RecorderProcess, RandomChunksReadBackExactlyWithPeaksEqualToARebuild) {
  auto plugin = plugin_new();
  EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 4096).ok());
  test::Host host;
  const std::uint64_t total = 480000;  // 10 s
  auto left = [](std::uint64_t p) { return 0.8f * std::sin(0.0131f * static_cast<float>(p)); };
  auto right = [](std::uint64_t p) { return 0.6f * std::cos(0.0077f * static_cast<float>(p)); };
  std::uint64_t seed = 7;
  for (std::uint64_t w = 0; w < total;) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::size_t frames = std::min<std::uint64_t>(1 + (seed >> 33) % 4096, total - w);
    test::ChunkIo io(2, 2, frames);
    for (std::size_t i = 0; i < frames; ++i) {
      io.in[0][i] = left(w + i);
      io.in[1][i] = right(w + i);
    }
    host.process(*plugin, io);
    w += frames;
  }
  RingStorage& ring = *plugin->engine.ring;
  ASSERT_EQ(plugin->engine.write_count, total);
  std::uint64_t mismatches = 0;
  for (std::uint64_t p = 0; p < total; ++p) {
    mismatches += ring.sample(0, p) != sanitize_sample(left(p));
    mismatches += ring.sample(1, p) != sanitize_sample(right(p));
  }
  EXPECT_EQ(mismatches, 0u);

  // Only whole blocks have their entries stored while recording.
  const std::uint64_t whole = total / 4096 * 4096;
  std::vector<PeakEntry> small, large;
  for (std::uint64_t b = 0; b < whole / 64; ++b) small.push_back(ring.peak(RingLevel::Peaks64, b));
  for (std::uint64_t b = 0; b < whole / 4096; ++b)
    large.push_back(ring.peak(RingLevel::Peaks4096, b));
  // Rebuilding overwrites the entries captured above, so any difference between the two shows that
  // incremental tracking across the random chunk edges went wrong.
  ring_rebuild_peaks(ring, 0, whole);
  for (std::uint64_t b = 0; b < whole / 64; ++b) {
    ASSERT_EQ(small[b], ring.peak(RingLevel::Peaks64, b)) << "64-frame block " << b;
  }
  for (std::uint64_t b = 0; b < whole / 4096; ++b) {
    ASSERT_EQ(large[b], ring.peak(RingLevel::Peaks4096, b)) << "4096-frame block " << b;
  }
}

}  // namespace
}  // namespace quorvane

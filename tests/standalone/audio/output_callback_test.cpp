// ctest-labels: unit tsan
#include "kovra-standalone/src/audio/output_callback.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "src/plugin_instance.hpp"
#include "tests/support/alloc_trap.hpp"
#include "tests/support/output_handles.hpp"
#include "tests/support/test_plugin.hpp"

namespace kovra::standalone {
namespace {

using test::TestPlugin;

// A callback state over a TestPlugin, the way the output worker builds one.
struct Callback {
  explicit Callback(std::size_t device_channels = 2, std::size_t inputs = 2,
                    std::size_t outputs = 2)
      : channels(device_channels) {
    auto instance = std::make_unique<TestPlugin>();
    plugin = instance.get();
    h = test::make_output_handles(std::move(instance));
    state = std::make_unique<OutputCallbackState>(
        h, plugin->params(), plugin->params()->param_infos(), channels, inputs, outputs, 48000.0);
  }

  std::vector<float> run(std::size_t frames) {
    std::vector<float> buffer(frames * channels, 9.0f);  // stale content must be overwritten
    output_callback(buffer, *state);
    return buffer;
  }

  std::size_t channels;
  TestPlugin* plugin = nullptr;
  OutputHandles h;
  std::unique_ptr<OutputCallbackState> state;
};

bool all_zero(const std::vector<float>& samples) {
  for (float s : samples) {
    if (s != 0.0f) return false;
  }
  return true;
}

// Holds the plug-in lock on another thread until released.
class LockHolder {
 public:
  explicit LockHolder(PluginCell& cell) {
    std::promise<void> locked;
    thread_ = std::thread([&cell, &locked, this] {
      auto guard = cell.lock();
      locked.set_value();
      release_.get_future().wait();
    });
    locked.get_future().wait();
  }
  ~LockHolder() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

TEST(OutputCallback, RunsTheBlockAsOneChunkAndWritesOutputsThroughTheRoute) {
  const struct {
    const char* what;
    ChannelRoute route;
    bool enabled;
    std::vector<float> frame;  // the device frame every frame of the block gets
  } cases[] = {
      {"direct", ChannelRoute::direct(), true, {0.125f, 0.25f}},
      {"pair 2-3 of a 3-channel device", ChannelRoute::stereo(1), true, {0.0f, 0.125f, 0.25f}},
      {"mono sums both outputs", ChannelRoute::mono(0), true, {0.375f, 0.0f}},
      {"output disabled", ChannelRoute::direct(), false, {0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    Callback cb(c.frame.size());
    cb.h.output_route->store(encode_route(c.route));
    cb.h.speaker->output_enabled = c.enabled;
    const std::vector<float> out = cb.run(64);
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], c.frame[i % c.frame.size()]) << c.what << " sample " << i;
    }
    ASSERT_EQ(cb.plugin->chunks.size(), 1u) << c.what;
    EXPECT_EQ(cb.plugin->chunks[0].frames, 64u);
    EXPECT_EQ(cb.plugin->chunks[0].inputs, 2u);
    EXPECT_EQ(cb.plugin->chunks[0].outputs, 2u);
    EXPECT_EQ(cb.plugin->chunks[0].sample_rate, 48000.0);
  }
}

TEST(OutputCallback, BusyLockGivesSilenceAndLeavesQueuesAndTransportAlone) {
  Callback cb;
  cb.h.transport->playing = true;
  cb.h.midi_queue->push(NoteOn{1, 64, 100}, 3);
  cb.h.editor_messages->post({1, 2, 3});
  {
    const LockHolder holder(*cb.h.plugin);
    EXPECT_TRUE(all_zero(cb.run(64)));
  }
  EXPECT_TRUE(cb.plugin->chunks.empty());
  EXPECT_EQ(cb.h.transport->position_frames.load(), 0u);

  EXPECT_FALSE(all_zero(cb.run(64)));
  ASSERT_EQ(cb.plugin->chunks.size(), 1u);
  ASSERT_EQ(cb.plugin->events.size(), 1u);
  EXPECT_EQ(cb.plugin->events[0], (TimedEvent{NoteOn{1, 64, 100}, 0, 3}));
  EXPECT_EQ(cb.plugin->chunks[0].transport.position_samples, 0);  // the block's first frame
  EXPECT_EQ(cb.h.transport->position_frames.load(), 64u);
  EXPECT_FALSE(cb.h.editor_messages->take().has_value());  // taken and dropped by the block
}

TEST(OutputCallback, APluginFailurePoisonsTheLockAndEveryLaterBlockIsSilent) {
  Callback cb;
  cb.plugin->throw_next = true;
  EXPECT_TRUE(all_zero(cb.run(64)));
  EXPECT_TRUE(cb.h.plugin->is_poisoned());
  cb.h.midi_queue->push(NoteOn{0, 60, 1}, 0);
  EXPECT_TRUE(all_zero(cb.run(64)));
  EXPECT_TRUE(cb.plugin->chunks.empty());
  EXPECT_TRUE(cb.h.midi_queue->try_pop().has_value());  // still waiting
}

TEST(OutputCallback, CapturedFramesReachTheInputsThroughTheInputRoute) {
  struct Case {
    const char* what;
    bool active;
    ChannelRoute route;
    float first0, first1;  // inputs 0 and 1 at frame k are k times these
  };
  for (const Case& c : {Case{"direct", true, ChannelRoute::direct(), 1.0f, 2.0f},
                        Case{"mono from channel 2", true, ChannelRoute::mono(1), 2.0f, 2.0f},
                        Case{"capture inactive", false, ChannelRoute::direct(), 0.0f, 0.0f}}) {
    Callback cb;
    cb.h.capture_active->store(c.active);
    cb.h.input_route->store(encode_route(c.route));
    cb.state->capture_draw.primed = true;  // a capture that has been running
    for (int k = 0; k < 40; ++k) {
      CaptureFrame frame{};
      frame[0] = static_cast<float>(k);
      frame[1] = 2.0f * static_cast<float>(k);
      cb.h.capture_ring->push(frame);
    }
    const std::vector<float> out = cb.run(64);
    for (std::size_t k = 0; k < 64; ++k) {
      // With capture on only the 40 captured frames are recorded: the plug-in runs over them and
      // the rest of the block is silence. With capture off the whole block runs over zeros.
      const bool ran = !c.active || k < 40;
      const float n = k < 40 ? static_cast<float>(k) : 0.0f;
      ASSERT_EQ(out[2 * k], ran ? n * c.first0 + 0.125f : 0.0f) << c.what << " frame " << k;
      ASSERT_EQ(out[2 * k + 1], ran ? n * c.first1 + 0.25f : 0.0f) << c.what << " frame " << k;
    }
    EXPECT_EQ(cb.h.capture_ring->size_approx(), c.active ? 0u : 40u) << c.what;
  }
}

TEST(OutputCallback, CaptureTakesOneBlockOfFramesWhileTheRingHoldsLittleMore) {
  Callback cb;
  cb.h.capture_active->store(true);
  const std::size_t cushion = capture_cushion(48000.0);
  for (std::size_t k = 0; k < 100 + cushion; ++k) cb.h.capture_ring->push(CaptureFrame{});
  (void)cb.run(64);
  EXPECT_EQ(cb.h.capture_ring->size_approx(), 36u + cushion);
}

// Captured periods arrive late on a busy machine: the callback draws only from a ring that holds
// a block and a cushion of 50 ms beyond it, so a late period finds the cushion instead of a block
// that comes up short; a short block records what there is (the device plays the rest as
// silence), and after it, and after the capture stops, the callback waits for the cushion again.
TEST(OutputCallback, CaptureKeepsACushionAndWaitsForItAgainAfterAShortBlock) {
  Callback cb;
  cb.h.capture_active->store(true);
  auto& ring = *cb.h.capture_ring;
  const std::size_t cushion = capture_cushion(48000.0);
  ASSERT_EQ(cushion, 2400u);
  const auto push = [&](std::size_t frames) {
    for (std::size_t k = 0; k < frames; ++k) ring.push(CaptureFrame{1.0f, 1.0f});
  };
  const auto captured = [](const std::vector<float>& out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < out.size(); i += 2) n += out[i] == 1.125f ? 1 : 0;
    return n;
  };
  push(64 + cushion - 1);
  EXPECT_TRUE(all_zero(cb.run(64))) << "not yet a block and the cushion: nothing recorded";
  EXPECT_EQ(cb.plugin->stats().frames_processed.load(), 0u);
  EXPECT_EQ(ring.size_approx(), 64 + cushion - 1);
  push(1);
  EXPECT_EQ(captured(cb.run(64)), 64u);
  push(16);  // a period arrives late: the cushion covers the next blocks
  for (int block = 0; block < 37; ++block) ASSERT_EQ(captured(cb.run(64)), 64u) << block;
  EXPECT_EQ(ring.size_approx(), 48u);
  EXPECT_EQ(captured(cb.run(64)), 48u) << "short: what there is, then silence";
  EXPECT_EQ(cb.plugin->stats().frames_processed.load(), 64u * 38 + 48u) << "no made-up frames";
  push(64);
  EXPECT_EQ(captured(cb.run(64)), 0u) << "waiting for the cushion again";
  push(cushion);
  EXPECT_EQ(captured(cb.run(64)), 0u)
      << "the capture came later than the cushion covered: it doubled";
  push(cushion);
  EXPECT_EQ(captured(cb.run(64)), 64u) << "drawing again";

  cb.h.capture_active->store(false);
  (void)cb.run(64);
  ring.clear();
  cb.h.capture_active->store(true);
  push(64);
  EXPECT_EQ(captured(cb.run(64)), 0u) << "a new source fills the cushion first";
  push(cushion);
  EXPECT_EQ(captured(cb.run(64)), 64u) << "a new source starts from the first cushion";
}

// A sound server starved on a busy machine holds the capture back and then sends it at once;
// each time the ring runs short the cushion doubles, so what is played through stays whole
// through the next such pause, but never beyond a quarter of a second of delay.
TEST(OutputCallback, EachTimeTheCaptureComesUpShortTheCushionDoublesUpToAQuarterSecond) {
  CaptureDraw draw = fresh_capture_draw(48000.0);
  std::vector<std::size_t> cushions;
  for (int pause = 0; pause < 5; ++pause) {
    ASSERT_EQ(plan_capture_draw(draw, 480 + draw.cushion, 96000, 480), 480u) << pause;
    ASSERT_EQ(plan_capture_draw(draw, 100, 96000, 480), 100u) << pause;
    cushions.push_back(draw.cushion);
  }
  EXPECT_EQ(cushions, (std::vector<std::size_t>{4800, 9600, 12000, 12000, 12000}));
}

// An output that fell behind (its device ran dry and restarted, or blocks found the plug-in
// busy) leaves a backlog in the ring. The callback works it off, up to four blocks a call in runs
// of at most a block (the largest the plug-in was prepared for), and the device plays the last
// one; without that the backlog would only grow until the ring dropped captured frames.
TEST(OutputCallback, ABacklogIsRecordedInRunsOfABlockAndTheDevicePlaysTheLast) {
  Callback cb;
  cb.h.capture_active->store(true);
  auto& ring = *cb.h.capture_ring;
  const std::size_t cushion = capture_cushion(48000.0);
  const std::size_t backlog = 3 * cushion;
  for (std::size_t k = 0; k < 64 + cushion + backlog; ++k) {
    CaptureFrame frame{};
    frame[0] = static_cast<float>(k + 1);
    ring.push(frame);
  }
  const std::vector<float> out = cb.run(64);
  ASSERT_EQ(cb.plugin->chunks.size(), 4u);
  for (const test::ChunkRecord& chunk : cb.plugin->chunks) EXPECT_EQ(chunk.frames, 64u);
  EXPECT_EQ(out[0], 3 * 64 + 1 + 0.125f) << "the device plays the fourth run";
  EXPECT_EQ(ring.size_approx(), 64 + cushion + backlog - 4 * 64);

  // Drawn down to a block and the cushion, the callback is back to a block a call.
  while (ring.size_approx() > 64 + 2 * cushion) (void)cb.run(64);
  cb.plugin->chunks.clear();
  (void)cb.run(64);
  EXPECT_EQ(cb.plugin->chunks.size(), 1u);
  EXPECT_EQ(ring.dropped(), 0u);
}

// Whatever the capture's periods and the output's timing, every captured frame reaches the
// plug-in once and in order, and nothing else does while capture runs: here periods of 480
// frames, some late and some in lumps, against blocks of 441 of which some find the plug-in busy.
TEST(OutputCallback, EveryCapturedFrameIsRecordedOnceInOrderWhateverTheTiming) {
  Callback cb;
  cb.h.capture_active->store(true);
  cb.plugin->keep_input = true;
  auto& ring = *cb.h.capture_ring;
  float next = 1.0f;
  const auto period = [&] {
    for (int k = 0; k < 480; ++k) {
      CaptureFrame frame{};
      frame[0] = next;
      next += 1.0f;
      ring.push(frame);
    }
  };
  for (int step = 0; step < 400; ++step) {
    // Periods at their own pace: none for a while, then several at once.
    const int periods = step % 23 == 0 ? 0 : step % 17 == 0 ? 5 : 1;
    for (int p = 0; p < periods; ++p) period();
    if (step % 13 == 0) {
      LockHolder busy(*cb.h.plugin);
      (void)cb.run(441);
    } else {
      (void)cb.run(441);
    }
    if (step % 29 == 0) (void)cb.run(441);  // the output catching up after an underrun
  }
  const std::vector<float>& heard = cb.plugin->heard;
  ASSERT_GT(heard.size(), 100000u);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    ASSERT_EQ(heard[i], static_cast<float>(i + 1)) << "frame " << i;
  }
  EXPECT_EQ(ring.dropped(), 0u);
}

TEST(OutputCallback, ABufferShorterThanOneFrameIsSilenceAndItsMidiIsLost) {
  Callback cb;
  cb.h.midi_queue->push(NoteOn{0, 60, 1}, 0);
  std::vector<float> buffer{7.0f};  // one sample for two channels: no whole frame
  output_callback(buffer, *cb.state);
  EXPECT_EQ(buffer[0], 0.0f);
  EXPECT_TRUE(cb.plugin->chunks.empty());
  EXPECT_FALSE(cb.h.midi_queue->try_pop().has_value());
}

TEST(OutputCallback, ATrailingPartialFrameIsSilence) {
  Callback cb;
  std::vector<float> buffer(2 * 8 + 1, 7.0f);
  output_callback(buffer, *cb.state);
  EXPECT_EQ(buffer[15], 0.25f);
  EXPECT_EQ(buffer[16], 0.0f);
}

TEST(OutputCallback, TransportAdvancesExactlyBlockByBlock) {
  Callback cb;
  cb.h.transport->playing = true;
  for (int block = 0; block < 100; ++block) (void)cb.run(480);
  EXPECT_EQ(position_micro(*cb.h.transport), 2000000u);
  ASSERT_EQ(cb.plugin->chunks.size(), 100u);
  for (std::size_t k = 0; k < 100; ++k) {
    EXPECT_EQ(cb.plugin->chunks[k].transport.position_samples, static_cast<std::int64_t>(480 * k));
    EXPECT_DOUBLE_EQ(cb.plugin->chunks[k].transport.position_beats, 0.02 * static_cast<double>(k));
    EXPECT_TRUE(cb.plugin->chunks[k].transport.playing);
  }
}

// Feeds a block's worth of everything the callback handles: MIDI, an editor message, capture.
void feed(const OutputHandles& h) {
  h.midi_queue->push(NoteOn{0, 60, 100}, 0);
  h.midi_queue->push(NoteOff{0, 60, 0}, 1);
  for (int k = 0; k < 256; ++k) h.capture_ring->push(CaptureFrame{});
}

TEST(OutputCallback, SteadyStateBlocksDoNotAllocate) {
  Callback cb;
  cb.plugin->record = false;
  cb.h.capture_active->store(true);
  cb.h.transport->playing = true;
  // A running capture: the cushion is there before the first block.
  for (std::size_t k = 0; k < capture_cushion(48000.0); ++k) cb.h.capture_ring->push({});
  std::vector<float> buffer(256 * 2);
  for (int warm = 0; warm < 3; ++warm) {
    feed(cb.h);
    output_callback(buffer, *cb.state);
  }
  for (int block = 0; block < 200; ++block) {
    feed(cb.h);
    const test::AllocTrapScope trap;
    output_callback(buffer, *cb.state);
  }
  EXPECT_EQ(buffer[0], 0.125f);
}

TEST(OutputCallback, SteadyStateBlocksOfTheRecorderDoNotAllocate) {
  auto instance = std::make_unique<quorvane::RecorderInstance>();
  EXPECT_TRUE(instance->prepare(48000.0, 256).ok());
  quorvane::RecorderInstance* recorder = instance.get();
  OutputHandles h = test::make_output_handles(std::move(instance));
  h.capture_active->store(true);
  h.transport->playing = true;
  OutputCallbackState state(h, recorder->params(), recorder->params()->param_infos(), 2, 2, 2,
                            48000.0);
  prepare_scratch_buffers(state.scratch, 2, 2, 256);
  for (std::size_t k = 0; k < capture_cushion(48000.0); ++k) h.capture_ring->push({});
  std::vector<float> buffer(256 * 2);
  for (int warm = 0; warm < 8; ++warm) {
    feed(h);
    output_callback(buffer, state);
  }
  const std::uint64_t before = recorder->plugin().params->shared->write_position.load();
  for (int block = 0; block < 400; ++block) {
    feed(h);
    const test::AllocTrapScope trap;
    output_callback(buffer, state);
  }
  EXPECT_EQ(recorder->plugin().params->shared->write_position.load() - before, 400u * 256u);
}

}  // namespace
}  // namespace kovra::standalone

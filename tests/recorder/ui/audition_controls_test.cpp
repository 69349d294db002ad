// The audition controls driving the real recorder's audio process: what PLAY, STOP, LOOP and
// SYNC publish and switch, and what the plug-in's output then carries.
#include "src/ui/actions/audition_controls.hpp"

#include <gtest/gtest.h>

#include "src/plugin.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/recorder/recorder_fixture.hpp"
#include "tests/support/recording_host.hpp"

namespace quorvane {
namespace {

// Block size given to plugin_prepare and to every ChunkIo; the loop test needs a clip shorter than
// this (300 < 512) so the wrap falls inside one block.
constexpr std::size_t kBlock = 512;

// A mono clip whose every sample is distinct and far from the silent input.
ClipBuffer ramp(std::size_t frames) {
  // Sample f is 0.25 + 0.5·f/frames, so values stay in [0.25, 0.75); for 4000 frames, f = 2000
  // gives 0.5. No sample is zero, so a zero in the output is silence, not clip content.
  ClipBuffer clip;
  clip.channels = 1;
  clip.frames = frames;
  clip.sample_rate = 48000;
  clip.source_end = frames;
  for (std::size_t f = 0; f < frames; ++f) {
    clip.samples.push_back(0.25f + 0.5f * static_cast<float>(f) / static_cast<float>(frames));
  }
  return clip;
}

// The plugin is declared before host and state because members initialise in declaration order,
// and both read plugin->params in their initialisers.
class AuditionControls : public ::testing::Test {
 protected:
  void SetUp() override { EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, kBlock).ok()); }
  RecorderShared& shared() { return *plugin->params->shared; }
  FrameSnapshot snapshot() { return take_frame_snapshot(shared()); }
  const kovra::HostCallbacks* callbacks() { return host.callbacks.get(); }

  // One block of silent input; returns the left output.
  std::vector<float> block() {
    // Input stays silent, so anything non-zero in the returned left channel comes from the
    // audition.
    test::ChunkIo io(2, 2, kBlock);
    driver.process(*plugin, io);
    return io.out[0];
  }

  std::unique_ptr<RecorderPlugin> plugin = plugin_new();
  test::Host driver;
  testing::RecordingHost host{plugin->params};
  EditorState state = open_editor_state(plugin->params);
};

TEST_F(AuditionControls, PlayPlaysTheClipAfterTheRampAndStopRampsToSilence) {
  EXPECT_FALSE(snapshot().audition_valid) << "nothing plays before the first block";
  install_clip(state, ramp(4000));
  action_toggle_audition(state, callbacks(), snapshot());
  EXPECT_EQ(state.status, "auditioning from beginning");
  EXPECT_EQ(*host.calls, testing::RecordingHost::gesture(kAuditionId, 1.0));
  EXPECT_EQ(state.audition_start, 0u);
  EXPECT_NE(shared().audition.load().get(), nullptr);
  EXPECT_NE(&shared().audition.load()->clip, state.clip.get()) << "a private copy";

  // The first kAuditionRampSteps samples are still fading in, so exact equality is checked only
  // from the end of the ramp onward.
  const auto first = block();
  for (std::size_t f = kAuditionRampSteps; f < kBlock; ++f) {
    ASSERT_EQ(first[f], state.clip->samples[f]) << f;
  }
  EXPECT_TRUE(audition_playing(state, *host.callbacks, snapshot()));

  host.calls->clear();
  action_stop_audition(state, callbacks());
  EXPECT_EQ(*host.calls, testing::RecordingHost::gesture(kAuditionId, 0.0));
  EXPECT_NE(shared().audition.load().get(), nullptr) << "the clip stays published";
  // Stopping fades out over the ramp: the first sample is still above zero, the last ramp sample
  // is lower, and every frame after the ramp is zero.
  const auto fading = block();
  EXPECT_GT(fading[0], 0.0f);
  EXPECT_LT(fading[kAuditionRampSteps - 1], fading[0]);
  for (std::size_t f = kAuditionRampSteps; f < kBlock; ++f) ASSERT_EQ(fading[f], 0.0f) << f;
  // One more block is processed before the snapshot reports no valid audition.
  block();
  EXPECT_FALSE(snapshot().audition_valid);
}

TEST_F(AuditionControls, PlayStopAndSyncForgetTheBrowsersPreviewedFile) {
  install_clip(state, ramp(4000));
  const std::filesystem::path previewed = "/clips/take.wav";
  // Captureless lambdas convert to plain function pointers, so every action fits one table entry
  // type.
  const struct {
    const char* action;
    void (*run)(EditorState&, const kovra::HostCallbacks*, const FrameSnapshot&);
  } cases[] = {
      {"PLAY", [](EditorState& s, const kovra::HostCallbacks* h,
                  const FrameSnapshot& f) { action_toggle_audition(s, h, f); }},
      {"STOP", [](EditorState& s, const kovra::HostCallbacks* h,
                  const FrameSnapshot&) { action_stop_audition(s, h); }},
      {"SYNC", [](EditorState& s, const kovra::HostCallbacks* h,
                  const FrameSnapshot& f) { action_toggle_sync(s, h, f); }},
  };
  for (const auto& c : cases) {
    // Set again before each action so each action is shown clearing it on its own.
    state.clip_list.previewed_file = previewed;
    c.run(state, callbacks(), snapshot());
    EXPECT_FALSE(state.clip_list.previewed_file.has_value()) << c.action;
  }
}

TEST_F(AuditionControls, LoopWrapsAtTheClipsEnd) {
  install_clip(state, ramp(300));
  action_toggle_loop(*host.callbacks);
  EXPECT_TRUE(loop_enabled(*host.callbacks));
  action_toggle_audition(state, callbacks(), snapshot());
  const auto out = block();
  // With looping on, a 300-frame clip wraps inside the block: output frame 300 is sample 0 and
  // frame 511 is sample 211.
  for (std::size_t f = 300; f < kBlock; ++f) ASSERT_EQ(out[f], state.clip->samples[f - 300]) << f;
  action_toggle_loop(*host.callbacks);
  EXPECT_FALSE(loop_enabled(*host.callbacks));
}

TEST_F(AuditionControls, SyncFollowsTheTransportsPlayFlag) {
  install_clip(state, ramp(4000));
  // SYNC starts from the marker, so the published start is 1000.
  state.marker = 1000;
  action_toggle_sync(state, callbacks(), snapshot());
  EXPECT_EQ(state.status, "audition synced from marker");
  EXPECT_TRUE(sync_enabled(state));
  EXPECT_EQ(shared().audition.load()->start, 1000u);
  // Sync sends the audition gesture with 0.0; playback then depends on the transport's play flag,
  // not on PLAY.
  EXPECT_EQ(*host.calls, testing::RecordingHost::gesture(kAuditionId, 0.0));

  driver.transport.playing = false;
  // Transport stopped: the whole block is silent although the clip is published.
  for (float v : block()) ASSERT_EQ(v, 0.0f);
  driver.transport.playing = true;
  const auto playing = block();
  // Playback begins at the block's first frame from the marker, so after the ramp frame
  // kAuditionRampSteps carries clip sample 1000 + kAuditionRampSteps.
  EXPECT_EQ(playing[kAuditionRampSteps], state.clip->samples[1000 + kAuditionRampSteps]);
  EXPECT_TRUE(audition_playing(state, *host.callbacks, snapshot()));

  action_sync_off(state, callbacks());
  EXPECT_EQ(state.status, "audition sync off");
  EXPECT_FALSE(sync_enabled(state));
  EXPECT_NE(shared().audition.load().get(), nullptr);

  // Any edit's stop step withdraws the clip and turns SYNC off.
  action_toggle_sync(state, callbacks(), snapshot());
  // stop_audition turns SYNC off, withdraws the clip and clears audition_start, unlike
  // action_sync_off above, which leaves the clip published.
  stop_audition(state, callbacks());
  EXPECT_FALSE(sync_enabled(state));
  EXPECT_EQ(shared().audition.load().get(), nullptr);
  EXPECT_FALSE(state.audition_start);
}

TEST_F(AuditionControls, StartFrameAndWhatIsAuditioned) {
  // A marker at or past the end starts at the last frame.
  install_clip(state, ramp(10));
  // Marker 50 lies past a 10-frame clip, so the start is clamped to frame 9.
  state.marker = 50;
  action_toggle_audition(state, callbacks(), snapshot());
  EXPECT_EQ(state.status, "auditioning from marker");
  EXPECT_EQ(shared().audition.load()->start, 9u);
  EXPECT_EQ(audition_start_frame(std::nullopt, 0, 10), 0u);
  EXPECT_EQ(audition_start_frame(100, 500, 10), 0u) << "a marker before the base";
  // Marker 503 against base 500 gives frame 3; a marker below the base and no marker both give 0.
  EXPECT_EQ(audition_start_frame(503, 500, 10), 3u);

  // A loaded clip of no frames has nothing to play, even with a source selection.
  ClipBuffer empty;
  empty.channels = 1;
  install_clip(state, empty);
  test::ChunkIo io(2, 2, kBlock);
  io.in[0].assign(kBlock, 0.5f);
  driver.process(*plugin, io);
  state.source_selection = SourceRange{0, 100};
  // Calls are cleared first so the empty check proves the refusal sent no gesture.
  host.calls->clear();
  action_toggle_audition(state, callbacks(), snapshot());
  EXPECT_EQ(state.status, "nothing to audition");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_TRUE(host.calls->empty());

  // Without a clip the source selection plays, and the clip view places it at its source start.
  state.clip.reset();
  // Selection 100..300 gives a 200-frame clip whose source_start, and the audition start, are both
  // 100.
  state.source_selection = SourceRange{100, 300};
  action_toggle_audition(state, callbacks(), snapshot());
  EXPECT_EQ(state.audition_start, 100u);
  EXPECT_EQ(shared().audition.load()->clip.frames, 200u);
  EXPECT_EQ(shared().audition.load()->clip.source_start, 100u);
}

}  // namespace
}  // namespace quorvane

// ctest-labels: unit asan
#include "src/dsp/audition.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

// A clip whose frame f holds f + 1 on the left and -(f + 1) on the right, so gains are visible.
std::shared_ptr<const AuditionClip> ramp_clip(std::size_t frames, std::size_t channels = 2) {
  // Stereo samples interleave left then right for each frame; a mono clip holds one sample per
  // frame.
  auto clip = std::make_shared<AuditionClip>();
  clip->clip.channels = channels;
  clip->clip.frames = frames;
  for (std::size_t f = 0; f < frames; ++f) {
    clip->clip.samples.push_back(static_cast<float>(f + 1));
    if (channels == 2) clip->clip.samples.push_back(-static_cast<float>(f + 1));
  }
  return clip;
}

// ramp sets the starting fade step; the tests read the gain as ramp / 128.
AuditionVoice voice_for(std::shared_ptr<const AuditionClip> clip, AuditionState state,
                        std::uint64_t ramp = 0) {
  AuditionVoice voice;
  voice.clip = std::move(clip);
  voice.state = state;
  voice.ramp = ramp;
  return voice;
}

TEST(AuditionVoice, ShortClipFadesInThenGoesIdleAndReportsWhere) {
  auto voice = voice_for(ramp_clip(10), AuditionState::FadeIn);
  // Filling the output with 9s shows that frames past the clip end are written as zero, not left
  // untouched.
  std::vector<StereoFrame> out(16, {9.0f, 9.0f});
  // The fourth argument true keeps the voice playing; the fifth, false, plays the clip once
  // without looping.
  const auto first_idle = render_audition_voice(voice, out.data(), out.size(), true, false);
  ASSERT_TRUE(first_idle.has_value());
  // Ten clip frames fill out[0] to out[9] and out[10] is the one silent frame, so the idle point
  // comes back as 11.
  EXPECT_EQ(*first_idle, 11u);
  for (std::size_t n = 0; n < 10; ++n) {
    // Fade-in gain is n / 128, so frame 3 holds 4 * 3 / 128; this clip ends long before it reaches
    // full gain.
    const float gain = static_cast<float>(n) / 128.0f;
    EXPECT_FLOAT_EQ(out[n].left, static_cast<float>(n + 1) * gain) << n;
    EXPECT_FLOAT_EQ(out[n].right, -static_cast<float>(n + 1) * gain) << n;
  }
  for (std::size_t n = 10; n < 16; ++n) {
    EXPECT_EQ(out[n].left, 0.0f);
    EXPECT_EQ(out[n].right, 0.0f);
  }
  EXPECT_EQ(voice.state, AuditionState::Idle);
  EXPECT_EQ(audition_frames_covered(first_idle, out.size()), 11u);
}

TEST(AuditionVoice, LoopingWrapsWithoutRestartingTheRamp) {
  auto voice = voice_for(ramp_clip(10), AuditionState::FadeIn);
  std::vector<StereoFrame> out(200);
  // A looping voice never goes idle, so no idle point comes back.
  EXPECT_FALSE(render_audition_voice(voice, out.data(), out.size(), true, true).has_value());
  for (std::size_t n = 0; n < 200; ++n) {
    const float sample = static_cast<float>(n % 10 + 1);
    // The sample wraps every 10 frames while the gain keeps climbing to 1 at frame 128, so a wrap
    // never resets the fade: frame 25 holds 6 * 25 / 128.
    const float gain = n < 128 ? static_cast<float>(n) / 128.0f : 1.0f;
    EXPECT_FLOAT_EQ(out[n].left, sample * gain) << n;
  }
  EXPECT_EQ(voice.state, AuditionState::Playing);
}

TEST(AuditionVoice, StoppingFadesOutOverTheRampThenOneSilentFrame) {
  // A mono clip at full gain (ramp 128), told to stop by passing false as the fourth argument.
  auto voice = voice_for(ramp_clip(1000, 1), AuditionState::Playing, 128);
  std::vector<StereoFrame> out(140);
  const auto first_idle = render_audition_voice(voice, out.data(), out.size(), false, false);
  for (std::size_t n = 0; n < 128; ++n) {
    // Gain falls from 128 / 128 at frame 0 to 1 / 128 at frame 127.
    const float gain = static_cast<float>(128 - n) / 128.0f;
    EXPECT_FLOAT_EQ(out[n].left, static_cast<float>(n + 1) * gain) << n;
    EXPECT_EQ(out[n].left, out[n].right) << "a mono clip plays on both sides";
  }
  EXPECT_EQ(out[128].left, 0.0f);
  ASSERT_TRUE(first_idle.has_value());
  // 128 fade frames plus one silent frame give 129.
  EXPECT_EQ(*first_idle, 129u);
  EXPECT_EQ(voice.state, AuditionState::Idle);
}

TEST(AuditionVoice, PendingRestartFadesBackInAtTheTarget) {
  // Fading out with two steps left, at clip frame 100, with a restart queued for frame 500.
  auto voice = voice_for(ramp_clip(1000), AuditionState::FadeOut, 2);
  voice.position = 100;
  voice.pending_restart = 500;
  std::vector<StereoFrame> out(6);
  EXPECT_FALSE(render_audition_voice(voice, out.data(), out.size(), true, false).has_value());
  EXPECT_FLOAT_EQ(out[0].left, 101.0f * 2.0f / 128.0f);
  EXPECT_FLOAT_EQ(out[1].left, 102.0f * 1.0f / 128.0f);
  EXPECT_EQ(out[2].left, 0.0f);  // the fade-out ends here
  EXPECT_EQ(out[3].left, 0.0f);  // the fade-in starts from silence at the target
  // The fade-in goes on at step 1 with clip frame 501, whose sample is 502.
  EXPECT_FLOAT_EQ(out[4].left, 502.0f / 128.0f);
  EXPECT_FLOAT_EQ(out[5].left, 503.0f * 2.0f / 128.0f);
  // The restart is used up once the voice reaches its target.
  EXPECT_FALSE(voice.pending_restart.has_value());
}

TEST(AuditionVoice, StoppingDropsAPendingRestart) {
  auto voice = voice_for(ramp_clip(1000), AuditionState::FadeOut, 1);
  voice.pending_restart = 500;
  std::vector<StereoFrame> out(4);
  // One fade step is left: out[0] plays at 1 / 128 and out[1] is silent, so the voice goes idle at
  // 2 and the queued restart is never taken.
  const auto first_idle = render_audition_voice(voice, out.data(), out.size(), false, false);
  ASSERT_TRUE(first_idle.has_value());
  EXPECT_EQ(*first_idle, 2u);
}

TEST(AuditionVoice, NoClipOrInconsistentClipFallsIdleWithoutReading) {
  auto broken = std::make_shared<AuditionClip>();
  broken->clip.channels = 2;
  broken->clip.frames = 1000;  // claims more frames than it holds
  broken->clip.samples.assign(4, 1.0f);
  // An empty pointer and a clip with too few samples for its frame count must both give one silent
  // frame and go idle at once.
  for (auto clip :
       {std::shared_ptr<const AuditionClip>{}, std::shared_ptr<const AuditionClip>(broken)}) {
    auto voice = voice_for(clip, AuditionState::Playing, 128);
    std::vector<StereoFrame> out(3, {5.0f, 5.0f});
    const auto first_idle = render_audition_voice(voice, out.data(), out.size(), true, false);
    ASSERT_TRUE(first_idle.has_value());
    EXPECT_EQ(*first_idle, 1u);
    EXPECT_EQ(out[0].left, 0.0f);
  }
}

}  // namespace
}  // namespace quorvane

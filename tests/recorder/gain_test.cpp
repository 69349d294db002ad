// ctest-labels: unit asan
#include "src/dsp/gain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

// Builds a clip from interleaved samples; the frame count is the sample count divided by channels,
// and source_end is set to match it.
ClipBuffer clip_of(std::vector<float> samples, std::size_t channels = 1) {
  ClipBuffer clip;
  clip.channels = channels;
  clip.frames = samples.size() / channels;
  clip.samples = std::move(samples);
  clip.source_end = clip.frames;
  clip.sample_rate = 48000;
  return clip;
}

TEST(ApplyGain, ScalesOnlyTheSelectionAndReportsTheFactor) {
  ClipBuffer clip = clip_of({0.1f, 0.2f, 0.3f, 0.4f});
  // FrameRange{1, 3} covers frames 1 and 2 only; value reports the linear factor 10^(6/20) rather
  // than the decibels.
  const GainResult result = apply_gain(clip, FrameRange{1, 3}, PastFullScale::Keep, 6.0f);
  ASSERT_EQ(result.status, GainStatus::Applied);
  const float factor = std::pow(10.0f, 6.0f / 20.0f);
  EXPECT_EQ(result.value, factor);
  EXPECT_EQ(clip.samples, (std::vector<float>{0.1f, 0.2f * factor, 0.3f * factor, 0.4f}));
}

TEST(ApplyGain, ClipsToFullScaleWhenAsked) {
  // With +6 dB, ±0.9 goes past full scale and lands on ±1, while 0.1 only grows.
  ClipBuffer clip = clip_of({0.9f, -0.9f, 0.1f});
  ASSERT_EQ(apply_gain(clip, std::nullopt, PastFullScale::HardClip, 6.0f).status,
            GainStatus::Applied);
  EXPECT_EQ(clip.samples[0], 1.0f);
  EXPECT_EQ(clip.samples[1], -1.0f);
  EXPECT_GT(clip.samples[2], 0.1f);
}

TEST(ApplyGain, RefusalsLeaveTheClipUnchanged) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::optional<FrameRange> selection;
    bool clip_pcm;
    float gain_db;
    GainStatus status;
  };
  // Full-scale samples under hard clipping come back at ±1, so nothing changes; 3e38 times the +20
  // dB factor of 10 overflows to infinity; a selection starting at the clip's end covers no
  // frames.
  const Case cases[] = {
      {"0 dB", {0.5f, -0.25f}, std::nullopt, false, 0.0f, GainStatus::NoChange},
      {"full scale clipped", {1.0f, -1.0f}, std::nullopt, true, 6.0f, GainStatus::NoChange},
      {"infinite sample", {0.5f, inf}, std::nullopt, false, 3.0f, GainStatus::Invalid},
      {"overflowing product", {3e38f, 0.1f}, std::nullopt, false, 20.0f, GainStatus::Invalid},
      {"NaN gain", {0.5f}, std::nullopt, false, std::nanf(""), GainStatus::Invalid},
      {"huge gain", {0.5f}, std::nullopt, false, 1000.0f, GainStatus::Invalid},
      {"empty selection", {0.5f, 0.5f}, FrameRange{2, 9}, false, 3.0f, GainStatus::EmptyRange},
      {"empty clip", {}, std::nullopt, false, 3.0f, GainStatus::EmptyRange},
  };
  for (const Case& c : cases) {
    ClipBuffer clip = clip_of(c.samples);
    const ClipBuffer original = clip;
    // past_full_scale turns the case's flag into a PastFullScale mode.
    EXPECT_EQ(apply_gain(clip, c.selection, past_full_scale(c.clip_pcm), c.gain_db).status,
              c.status)
        << c.name;
    EXPECT_EQ(clip.samples.size(), original.samples.size()) << c.name;
    for (std::size_t i = 0; i < clip.samples.size(); ++i) {
      // Samples are compared as raw bytes, so the infinite sample needs no special case, and a
      // change of sign on a zero that == ignores would still fail.
      EXPECT_EQ(std::memcmp(&clip.samples[i], &original.samples[i], sizeof(float)), 0) << c.name;
    }
  }
}

TEST(ApplyGain, EmptyRangeCarriesTheDecibelValue) {
  ClipBuffer clip = clip_of({0.5f});
  // An empty range {1, 1} still fills value, here with the requested decibels rather than a linear
  // factor.
  const GainResult result = apply_gain(clip, FrameRange{1, 1}, PastFullScale::Keep, -3.5f);
  EXPECT_EQ(result.status, GainStatus::EmptyRange);
  EXPECT_EQ(result.value, -3.5f);
}

}  // namespace
}  // namespace quorvane

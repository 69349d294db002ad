// ctest-labels: unit asan
#include "src/dsp/fades.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvane {
namespace {

// A clip of ones whose frames show the gain applied to them, on every channel.
ClipBuffer ones(std::size_t frames, std::size_t channels = 2) {
  ClipBuffer clip;
  clip.channels = channels;
  clip.frames = frames;
  clip.samples.assign(frames * channels, 1.0f);
  clip.source_end = frames;
  clip.sample_rate = 48000;
  return clip;
}

// Returns channel 0's value for each frame after checking that every other channel holds the same
// value, so one list stands for all channels; a mono clip skips the inner check.
std::vector<float> gains_of(const ClipBuffer& clip) {
  std::vector<float> gains;
  for (std::size_t f = 0; f < clip.frames; ++f) {
    for (std::size_t c = 1; c < clip.channels; ++c) {
      EXPECT_EQ(clip.samples[f * clip.channels + c], clip.samples[f * clip.channels]);
    }
    gains.push_back(clip.samples[f * clip.channels]);
  }
  return gains;
}

TEST(ApplyFade, IncludesBothEndsForEveryCurve) {
  struct Case {
    std::size_t frames;
    FadeDirection direction;
    std::vector<float> gains;
  };
  // The first and last frames of a fade land exactly on 0 and 1; a one-frame fade gives 0
  // whichever way it runs.
  const Case cases[] = {
      {2, FadeDirection::In, {0.0f, 1.0f}},
      {2, FadeDirection::Out, {1.0f, 0.0f}},
      {1, FadeDirection::In, {0.0f}},
      {1, FadeDirection::Out, {0.0f}},
  };
  // FadeCurve{7} is not one of the three named curves, and its ends must still come out at exactly
  // 0 and 1.
  for (FadeCurve curve : {FadeCurve::Lin, FadeCurve::Pow, FadeCurve::SCurve, FadeCurve{7}}) {
    for (const Case& c : cases) {
      ClipBuffer clip = ones(c.frames);
      ASSERT_TRUE(apply_fade(clip, 0, c.frames, c.direction, curve));
      EXPECT_EQ(gains_of(clip), c.gains) << "curve " << int(curve) << " frames " << c.frames
                                         << " out " << (c.direction == FadeDirection::Out);
    }
  }
}

TEST(ApplyFade, CurvesShapeTheMiddle) {
  ClipBuffer pow = ones(3);
  ASSERT_TRUE(apply_fade(pow, 0, 3, FadeDirection::In, FadeCurve::Pow));
  // Over three frames the middle frame sits halfway; Pow gives the sine value shown there, not the
  // 0.5 a linear fade gives.
  EXPECT_EQ(gains_of(pow), (std::vector<float>{0.0f, std::sin(0.7853982f), 1.0f}));

  ClipBuffer lin = ones(5, 1);
  ASSERT_TRUE(apply_fade(lin, 0, 5, FadeDirection::Out, FadeCurve::Lin));
  // Over five frames the positions are 0, 0.25, 0.5, 0.75 and 1, and a linear fade out gives 1
  // minus each one.
  EXPECT_EQ(gains_of(lin), (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f, 0.0f}));

  ClipBuffer s = ones(5, 1);
  ASSERT_TRUE(apply_fade(s, 0, 5, FadeDirection::In, FadeCurve::SCurve));
  // The expected values equal 3t² − 2t³ at those positions, for example 3·0.0625 − 2·0.015625 =
  // 0.15625 at t = 0.25.
  EXPECT_EQ(gains_of(s), (std::vector<float>{0.0f, 0.15625f, 0.5f, 0.84375f, 1.0f}));
}

TEST(ApplyFade, ClampsTheEndAndLeavesOtherFramesAlone) {
  ClipBuffer clip = ones(6, 1);
  // The end of 100 is clamped to the clip's 6 frames, so only frames 4 and 5 fade, taking 0 and 1;
  // frames 0 to 3 keep gain 1.
  ASSERT_TRUE(apply_fade(clip, 4, 100, FadeDirection::In, FadeCurve::Lin));
  EXPECT_EQ(gains_of(clip), (std::vector<float>{1, 1, 1, 1, 0, 1}));

  const ClipBuffer original = ones(6, 1);
  clip = original;
  // A start equal to the frame count, an empty range and zero channels are each refused.
  EXPECT_FALSE(apply_fade(clip, 6, 100, FadeDirection::In, FadeCurve::Lin));
  EXPECT_FALSE(apply_fade(clip, 3, 3, FadeDirection::Out, FadeCurve::Lin));
  clip.channels = 0;
  EXPECT_FALSE(apply_fade(clip, 0, 6, FadeDirection::Out, FadeCurve::Lin));
  // Channels are restored before comparing, so the check shows that the refusals left the samples
  // and the other fields as they were.
  clip.channels = 1;
  EXPECT_EQ(clip, original);
}

}  // namespace
}  // namespace quorvane

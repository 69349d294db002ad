// ctest-labels: unit asan
#include "src/dsp/seamless_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using testing::frames_of;
using testing::ramp_clip;

// Gives 3x^2 - 2x^3, rising from 0 at x = 0 to 1 at x = 1 and passing 0.5 at x = 0.5.
float smoothstep(float x) {
  return (3.0f - 2.0f * x) * (x * x);
}
// Blends a * (1 - w) + b * w as one fused multiply-add; the tests compare with EXPECT_EQ, so the
// expected value has to be rounded the same way.
float crossfade(float a, float b, float w) {
  return std::fma(a, 1.0f - w, b * w);
}

template <typename T>
T value_of(const std::variant<T, SeamlessLoopError>& result) {
  // The message is streamed only on failure, so std::get of the error runs only when the error is
  // held; std::get<T> then throws std::bad_variant_access.
  EXPECT_TRUE(std::holds_alternative<T>(result))
      << "error " << int(std::get<SeamlessLoopError>(result));
  return std::get<T>(result);
}

// A clip whose sign flips on every channel exactly at the given frames (each such frame is a
// zero crossing with its predecessor) and whose frames have the given magnitudes (default 0.5).
ClipBuffer clip_with_crossings(std::size_t frames, std::size_t channels, std::uint32_t sample_rate,
                               std::vector<std::size_t> crossings,
                               std::vector<float> magnitudes = {}) {
  // Every sample is overwritten below, so ramp_clip supplies only the clip's shape. With crossings
  // {8}, frames 0 to 7 are +0.5 and frames from 8 on are -0.5.
  ClipBuffer clip = ramp_clip(frames, channels, sample_rate);
  float sign = 1.0f;
  for (std::size_t f = 0; f < frames; ++f) {
    if (std::find(crossings.begin(), crossings.end(), f) != crossings.end()) sign = -sign;
    const float magnitude = f < magnitudes.size() ? magnitudes[f] : 0.5f;
    for (std::size_t c = 0; c < channels; ++c) clip.samples[f * channels + c] = sign * magnitude;
  }
  return clip;
}

TEST(WrapSeamlessLoop, CrossfadesTheTailIntoTheHead) {
  const ClipBuffer clip = ramp_clip(10, 2, 48000, 300);
  // Selecting frames 6 to 10 of a 10-frame clip cuts a 4-frame tail that is blended over the first
  // 4 frames, leaving 6, while the source range 300 to 310 is kept.
  const WrapResult result = value_of(wrap_seamless_loop(clip, 6, 10));
  ASSERT_EQ(result.clip.frames, 6u);
  EXPECT_EQ(result.crossfade_frames, 4u);
  EXPECT_EQ(result.cut_frame, 6u);
  EXPECT_EQ(result.clip.samples.size(), 12u);
  EXPECT_EQ(result.clip.source_start, 300u);
  EXPECT_EQ(result.clip.source_end, 310u);
  EXPECT_EQ(frames_of(result.clip, 0, 1), frames_of(clip, 6, 7));
  EXPECT_EQ(frames_of(result.clip, 3, 4), frames_of(clip, 3, 4));
  EXPECT_EQ(frames_of(result.clip, 4, 6), frames_of(clip, 4, 6));
  // The weight runs smoothstep(k / 3) for k = 0..3, so frame 0 is pure tail (frame 6) and frame 3
  // pure head, as the checks above expect.
  for (std::size_t k = 0; k < 4; ++k) {
    const float w = smoothstep(static_cast<float>(k) / 3.0f);
    for (std::size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(result.clip.samples[k * 2 + c],
                crossfade(clip.samples[(6 + k) * 2 + c], clip.samples[k * 2 + c], w));
    }
  }
}

TEST(RotateSeamlessLoop, MovesTheCutToTheFrontAndCrossfadesTheTailEnd) {
  // The cut lands on the selection start: it is the only zero crossing in reach.
  const ClipBuffer clip = clip_with_crossings(12, 2, 48000, {8});
  // Rotating puts the cut frame first: frames 8 and 9 open the loop, tail frames 10 and 11 blend
  // into head frames 0 and 1, and head frames 2 to 7 follow, 10 frames in all.
  const RotateResult result = value_of(rotate_seamless_loop(clip, 8, 12));
  EXPECT_EQ(result.cut_frame, 8u);
  EXPECT_TRUE(result.zero_crossing);
  EXPECT_EQ(result.crossfade_frames, 2u);
  ASSERT_EQ(result.clip.frames, 10u);
  EXPECT_EQ(frames_of(result.clip, 0, 2), frames_of(clip, 8, 10));
  for (std::size_t k = 0; k < 2; ++k) {
    for (std::size_t c = 0; c < 2; ++c) {
      // With two crossfade frames the expected weights are k itself, 0 then 1, which smoothstep(k
      // / 1) also gives.
      EXPECT_EQ(result.clip.samples[(2 + k) * 2 + c],
                crossfade(clip.samples[(10 + k) * 2 + c], clip.samples[k * 2 + c],
                          static_cast<float>(k)));
    }
  }
  EXPECT_EQ(frames_of(result.clip, 4, 10), frames_of(clip, 2, 8));
}

TEST(RotateSeamlessLoop, ChoosesTheCut) {
  // At 2000 Hz the candidate window reaches 10 frames either side of the selection start.
  struct Case {
    const char* name;
    std::vector<std::size_t> crossings;
    std::vector<float> levels;
    std::size_t cut;
    bool zero_crossing;
  };
  // A candidate's amplitude is the louder of its frame and the one before it.
  const auto quiet_pairs = [](std::vector<std::pair<std::size_t, float>> pairs) {
    // Magnitudes default to 0.9, and both frame u - 1 and frame u are lowered so that candidate u
    // reads as the given level.
    std::vector<float> magnitudes(60, 0.9f);
    for (auto [u, level] : pairs) magnitudes[u - 1] = magnitudes[u] = level;
    return magnitudes;
  };
  // With selection start 30 and a reach of 10: 33 beats crossings 6 away; 26 and 34 tie at 4, so
  // the earlier wins; a pair at 23 (0.1) is quieter than 32 (0.2); at an equal 0.3, 28 is 2 away
  // against 7; with nothing in reach the cut stays at 30 without a crossing.
  const Case cases[] = {
      {"nearest crossing", {24, 33, 36}, {}, 33, true},
      {"earlier crossing on a tie", {26, 34}, {}, 26, true},
      {"crossing beats a quieter frame", {35}, quiet_pairs({{30, 0.01f}}), 35, true},
      {"quietest without a crossing", {}, quiet_pairs({{23, 0.1f}, {32, 0.2f}}), 23, false},
      {"equally quiet: the nearer", {}, quiet_pairs({{23, 0.3f}, {28, 0.3f}}), 28, false},
      {"equally quiet and near: the earlier", {}, quiet_pairs({{26, 0.3f}, {34, 0.3f}}), 26, false},
      {"beyond 5 ms is out of reach", {19, 41}, quiet_pairs({{18, 0.1f}}), 30, false},
  };
  for (const Case& c : cases) {
    const ClipBuffer clip = clip_with_crossings(60, 2, 2000, c.crossings, c.levels);
    const RotateResult result = value_of(rotate_seamless_loop(clip, 30, 60));
    EXPECT_EQ(result.cut_frame, c.cut) << c.name;
    EXPECT_EQ(result.zero_crossing, c.zero_crossing) << c.name;
    // The crossfade frames come off the clip's length, and its first frame is the chosen cut.
    EXPECT_EQ(result.clip.frames, 60 - result.crossfade_frames) << c.name;
    EXPECT_EQ(frames_of(result.clip, 0, 1), frames_of(clip, c.cut, c.cut + 1)) << c.name;
  }
}

TEST(SeamlessLoops, RefuseWhatCannotLoop) {
  ClipBuffer with_inf = ramp_clip(10);
  with_inf.samples[3] = std::numeric_limits<float>::infinity();
  ClipBuffer inconsistent = ramp_clip(10);
  // Dropping one sample leaves fewer samples than the clip's frames and channels call for.
  inconsistent.samples.pop_back();
  struct Case {
    const char* name;
    ClipBuffer clip;
    std::size_t start;
    std::size_t end;
    SeamlessLoopError wrap;
    SeamlessLoopError rotate;
  };
  // A 7-frame tail on a 3-frame head fails the wrap, and for the rotate ceil(7 / 2) = 4 exceeds 3;
  // a 3-frame tail is too short; selections that stop before the end or start at 0 are not a tail.
  // The infinity is reported although 5 to 9 is also a bad selection, so the samples are checked
  // first.
  const Case cases[] = {
      {"tail longer than head", ramp_clip(10), 3, 10, SeamlessLoopError::TailLongerThanHead,
       SeamlessLoopError::HalfTailTooLong},
      {"tail too short", ramp_clip(10), 7, 10, SeamlessLoopError::TailTooShort,
       SeamlessLoopError::TailTooShort},
      {"not terminal", ramp_clip(10), 5, 9, SeamlessLoopError::NotTerminalTail,
       SeamlessLoopError::NotTerminalTail},
      {"starts at 0", ramp_clip(10), 0, 10, SeamlessLoopError::NotTerminalTail,
       SeamlessLoopError::NotTerminalTail},
      {"non-finite before a bad selection", with_inf, 5, 9, SeamlessLoopError::NonFiniteSamples,
       SeamlessLoopError::NonFiniteSamples},
      {"four frames", ramp_clip(4), 1, 4, SeamlessLoopError::InvalidClip,
       SeamlessLoopError::InvalidClip},
      {"inconsistent", inconsistent, 6, 10, SeamlessLoopError::InvalidClip,
       SeamlessLoopError::InvalidClip},
  };
  for (const Case& c : cases) {
    const auto wrap = wrap_seamless_loop(c.clip, c.start, c.end);
    ASSERT_TRUE(std::holds_alternative<SeamlessLoopError>(wrap)) << c.name;
    EXPECT_EQ(std::get<SeamlessLoopError>(wrap), c.wrap) << c.name;
    const auto rotate = rotate_seamless_loop(c.clip, c.start, c.end);
    ASSERT_TRUE(std::holds_alternative<SeamlessLoopError>(rotate)) << c.name;
    EXPECT_EQ(std::get<SeamlessLoopError>(rotate), c.rotate) << c.name;
  }
}

TEST(RotateSeamlessLoop, AcceptsATailOfTwoThirds) {
  // A 12-frame clip with an 8-frame tail: ceil(8 / 2) = 4 <= 4 is allowed.
  const ClipBuffer clip = clip_with_crossings(12, 1, 48000, {4});
  const RotateResult result = value_of(rotate_seamless_loop(clip, 4, 12));
  EXPECT_EQ(result.cut_frame, 4u);
  EXPECT_EQ(result.crossfade_frames, 4u);
  EXPECT_EQ(result.clip.frames, 8u);
}

}  // namespace
}  // namespace quorvane

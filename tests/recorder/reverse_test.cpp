// ctest-labels: unit asan
#include "src/dsp/reverse.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using testing::frames_of;
using testing::ramp_clip;

TEST(ReverseRange, ReversesFramesAndKeepsChannelOrder) {
  const ClipBuffer original = ramp_clip(6, 2);
  ClipBuffer clip = original;
  // The end is exclusive: frames 1 to 4 are reversed in place, and each frame's two channel
  // samples move together, so the frames read 0, 4, 3, 2, 1, 5.
  ASSERT_TRUE(reverse_range(clip, FrameRange{1, 5}));
  EXPECT_EQ(clip.samples, (std::vector<float>{0.0f, 0.1f, 4.0f, 4.1f, 3.0f, 3.1f, 2.0f, 2.1f, 1.0f,
                                              1.1f, 5.0f, 5.1f}));
  // Reversing twice gives back the clip exactly.
  ASSERT_TRUE(reverse_range(clip, FrameRange{1, 5}));
  EXPECT_EQ(clip, original);

  // With no range the whole clip is reversed, so the first and last frames trade places.
  ASSERT_TRUE(reverse_range(clip, std::nullopt));
  EXPECT_EQ(frames_of(clip, 0, 1), frames_of(original, 5, 6));
  EXPECT_EQ(frames_of(clip, 5, 6), frames_of(original, 0, 1));
}

TEST(ReverseRange, NeedsTwoFramesOfAConsistentClip) {
  const ClipBuffer original = ramp_clip(6, 1);
  ClipBuffer clip = original;
  EXPECT_FALSE(reverse_range(clip, FrameRange{2, 3}));
  // The end is clamped to the clip's 6 frames, which leaves only frame 5, so the range is refused;
  // starting from 4, the clamp leaves frames 4 and 5 to swap.
  EXPECT_FALSE(reverse_range(clip, FrameRange{5, 40}));
  ASSERT_TRUE(reverse_range(clip, FrameRange{4, 40}));
  EXPECT_EQ(clip.samples, (std::vector<float>{0, 1, 2, 3, 5, 4}));
  clip = original;
  clip.samples.pop_back();
  // Dropping one sample leaves the clip inconsistent, and it is refused even without a range.
  EXPECT_FALSE(reverse_range(clip, std::nullopt));
}

}  // namespace
}  // namespace quorvane

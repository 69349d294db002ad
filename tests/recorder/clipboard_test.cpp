// ctest-labels: unit asan
#include "src/dsp/clipboard.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using testing::frames_of;
using testing::ramp_clip;

// Each call copies the clip's samples into a new shared const vector and carries the channel
// count, frame count and sample rate along, so a paste source is built independently of the clip
// that is then edited.
ClipboardAudio audio_from(const ClipBuffer& clip) {
  return ClipboardAudio{std::make_shared<const std::vector<float>>(clip.samples), clip.channels,
                        clip.frames, clip.sample_rate};
}

// A clip whose channels * frames wraps around to its (empty) sample count.
ClipBuffer overflowing_clip() {
  ClipBuffer clip;
  clip.channels = 2;
  // With a 64-bit size_t this is 2^63, and 2 * 2^63 = 2^64 wraps to 0, which matches
  // samples.size() of the default, empty vector, so a size check by multiplication alone would
  // pass.
  clip.frames = std::numeric_limits<std::size_t>::max() / 2 + 1;
  return clip;
}

TEST(ExtractClipRange, CropsToTheClampedRangeAndShiftsTheSourceRange) {
  ClipBuffer clip = ramp_clip(10, 2, 48000, 1000);
  const ClipBuffer original = clip;
  // End 50 is clamped to the 10 frames, so frames 3..10 remain (7 frames), and the source range
  // moves by the same offsets: 1000 + 3 = 1003 and 1000 + 10 = 1010.
  ASSERT_TRUE(extract_clip_range(clip, 3, 50));
  EXPECT_EQ(clip.frames, 7u);
  EXPECT_EQ(clip.samples, frames_of(original, 3, 10));
  EXPECT_EQ(clip.source_start, 1003u);
  EXPECT_EQ(clip.source_end, 1010u);

  clip = original;
  // A start at the frame count or an empty range is refused, and the final check shows a refusal
  // leaves the clip unchanged.
  EXPECT_FALSE(extract_clip_range(clip, 10, 50));
  EXPECT_FALSE(extract_clip_range(clip, 4, 4));
  EXPECT_EQ(clip, original);
}

TEST(CopyClipRange, RefusesAnEndPastTheClipAndCopiesTheTail) {
  const ClipBuffer clip = ramp_clip(10);
  // Unlike extract_clip_range, copying does not clamp: end 11 is past the 10 frames and gives no
  // copy.
  EXPECT_FALSE(copy_clip_range(clip, 5, 11));
  const auto tail = copy_clip_range(clip, 5, 10);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->frames, 5u);
  EXPECT_EQ(tail->channels, 2u);
  EXPECT_EQ(tail->sample_rate, 48000u);
  EXPECT_EQ(*tail->samples, frames_of(clip, 5, 10));
  EXPECT_FALSE(copy_clip_range(clip, 5, 5));
}

TEST(OverwriteAt, WritesInsideGrowsAtTheEndAndRefusesOtherFormats) {
  const ClipBuffer original = ramp_clip(10, 2, 48000, 500);
  const ClipBuffer paste = ramp_clip(3, 2, 48000, 0, 100.0f);

  ClipBuffer clip = original;
  auto range = overwrite_at(clip, 2, audio_from(paste));
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, (FrameRange{2, 5}));
  EXPECT_EQ(clip.frames, 10u);
  EXPECT_EQ(frames_of(clip, 2, 5), paste.samples);
  EXPECT_EQ(frames_of(clip, 0, 2), frames_of(original, 0, 2));
  EXPECT_EQ(frames_of(clip, 5, 10), frames_of(original, 5, 10));

  clip = original;
  // A start equal to the frame count appends: 10 + 3 = 13 frames, and only source_end grows, from
  // 510 to 513.
  range = overwrite_at(clip, 10, audio_from(paste));
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, (FrameRange{10, 13}));
  EXPECT_EQ(clip.frames, 13u);
  EXPECT_EQ(clip.source_start, 500u);
  EXPECT_EQ(clip.source_end, 513u);

  clip = original;
  // Start 8 overwrites the last two frames and appends one more, giving 8 + 3 = 11 frames.
  range = overwrite_at(clip, 8, audio_from(paste));
  ASSERT_TRUE(range);
  EXPECT_EQ(clip.frames, 11u);

  clip = original;
  // A start past the end, a channel count or sample rate that differs from the clip, and empty
  // audio are each refused.
  EXPECT_FALSE(overwrite_at(clip, 11, audio_from(paste)));
  EXPECT_FALSE(overwrite_at(clip, 0, audio_from(ramp_clip(3, 1))));
  EXPECT_FALSE(overwrite_at(clip, 0, audio_from(ramp_clip(3, 2, 44100))));
  EXPECT_FALSE(overwrite_at(clip, 0, ClipboardAudio{}));
  EXPECT_EQ(clip, original);
}

TEST(RemoveFrames, ClosesTheGapAndCanEmptyTheClip) {
  const ClipBuffer original = ramp_clip(10, 2, 48000, 100);
  ClipBuffer clip = original;
  // Frames 5..10 move down to 2..7, and source_end drops by the 3 removed frames, from 110 to 107.
  ASSERT_TRUE(remove_frames(clip, 2, 5));
  EXPECT_EQ(clip.frames, 7u);
  EXPECT_EQ(frames_of(clip, 2, 7), frames_of(original, 5, 10));
  EXPECT_EQ(clip.source_end, 107u);

  clip = original;
  ASSERT_TRUE(remove_frames(clip, 0, 10));
  EXPECT_EQ(clip.frames, 0u);
  EXPECT_TRUE(clip.samples.empty());
  EXPECT_EQ(clip.source_end, clip.source_start);

  clip = original;
  // An end past the clip or an empty range is refused.
  EXPECT_FALSE(remove_frames(clip, 3, 11));
  EXPECT_FALSE(remove_frames(clip, 3, 3));
  EXPECT_EQ(clip, original);
}

TEST(InsertFrames, PrependsAppendsAndInsertsBetween) {
  const ClipBuffer original = ramp_clip(6, 1, 48000, 40);
  const ClipBuffer insert = ramp_clip(2, 1, 48000, 0, 100.0f);
  struct Case {
    std::size_t at;
    std::vector<float> expected;
  };
  // The clip is mono, so each sample is one frame; the inserted ramp 100, 101 shows where the two
  // frames land.
  const Case cases[] = {
      {0, {100, 101, 0, 1, 2, 3, 4, 5}},
      {3, {0, 1, 2, 100, 101, 3, 4, 5}},
      {6, {0, 1, 2, 3, 4, 5, 100, 101}},
  };
  for (const Case& c : cases) {
    ClipBuffer clip = original;
    ASSERT_TRUE(insert_frames(clip, c.at, audio_from(insert))) << c.at;
    EXPECT_EQ(clip.samples, c.expected) << c.at;
    EXPECT_EQ(clip.frames, 8u);
    // At every position source_end becomes 40 + 6 + 2 = 48.
    EXPECT_EQ(clip.source_end, 48u);
  }
  ClipBuffer clip = original;
  // Position 7 lies past the 6 frames, and stereo audio cannot go into a mono clip.
  EXPECT_FALSE(insert_frames(clip, 7, audio_from(insert)));
  EXPECT_FALSE(insert_frames(clip, 0, audio_from(ramp_clip(2, 2))));
  EXPECT_EQ(clip, original);
}

TEST(RestoreAfterPaste, UndoesAPasteThatExtendedTheClip) {
  const ClipBuffer original = ramp_clip(10, 2, 48000, 700);
  ClipBuffer clip = original;
  // The frames the paste will overwrite are copied before it runs, because restoring needs them.
  const auto replaced = copy_clip_range(clip, 8, 10);
  ASSERT_TRUE(overwrite_at(clip, 8, audio_from(ramp_clip(5, 2, 48000, 0, 50.0f))));
  ASSERT_EQ(clip.frames, 13u);
  // The restore takes the paste start, the overwritten frames, and the clip's frame count and
  // source range from before the paste, here 10 and 700..710.
  ASSERT_TRUE(restore_after_paste(clip, 8, replaced, 10, 700, 710));
  EXPECT_EQ(clip, original);

  // A paste at the very end replaced nothing.
  ASSERT_TRUE(overwrite_at(clip, 10, audio_from(ramp_clip(5, 2))));
  // nullopt stands for nothing overwritten; the restore only cuts the clip back to 10 frames.
  ASSERT_TRUE(restore_after_paste(clip, 10, std::nullopt, 10, 700, 710));
  EXPECT_EQ(clip, original);
}

TEST(RestoreAfterPaste, RefusesReplacedAudioThatDoesNotFit) {
  const ClipBuffer original = ramp_clip(10);
  ClipBuffer clip = original;
  const auto replaced = copy_clip_range(clip, 0, 4);
  // Four replaced frames at 7 would end at 11, past the stated 8; a count of 11 exceeds the clip's
  // 10 frames; start 9 lies past 8.
  EXPECT_FALSE(restore_after_paste(clip, 7, replaced, 8, 0, 8));
  EXPECT_FALSE(restore_after_paste(clip, 3, replaced, 11, 0, 11));
  EXPECT_FALSE(restore_after_paste(clip, 9, replaced, 8, 0, 8));
  EXPECT_EQ(clip, original);
}

TEST(SilenceFrames, ZeroesOnlyTheRange) {
  const ClipBuffer original = ramp_clip(6);
  ClipBuffer clip = original;
  ASSERT_TRUE(silence_frames(clip, 1, 3));
  // Two stereo frames are four samples.
  EXPECT_EQ(frames_of(clip, 1, 3), std::vector<float>(4, 0.0f));
  EXPECT_EQ(frames_of(clip, 3, 6), frames_of(original, 3, 6));
  EXPECT_FALSE(silence_frames(clip, 3, 7));
}

TEST(ClipboardPrimitives, RefuseAClipWhoseSampleCountOverflows) {
  ClipBuffer clip = overflowing_clip();
  const ClipboardAudio audio = audio_from(ramp_clip(1));
  // Each primitive refuses the clip, and the final check shows none of them wrote samples into it.
  EXPECT_FALSE(copy_clip_range(clip, 0, 1));
  EXPECT_FALSE(overwrite_at(clip, 0, audio));
  EXPECT_FALSE(remove_frames(clip, 0, 1));
  EXPECT_FALSE(insert_frames(clip, 0, audio));
  EXPECT_FALSE(restore_after_paste(clip, 0, std::nullopt, 0, 0, 0));
  EXPECT_FALSE(silence_frames(clip, 0, 1));
  EXPECT_FALSE(extract_clip_range(clip, 0, 1));
  EXPECT_TRUE(clip.samples.empty());
}

}  // namespace
}  // namespace quorvane

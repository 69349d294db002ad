// ctest-labels: unit asan
#include "src/history.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/dsp/clipboard.hpp"
#include "src/dsp/reverse.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using testing::frames_of;
using testing::ramp_clip;

// Reverses [start, end) of the clip through the history, as the editor's REVERSE does.
void reverse_edit(EditHistory& history, ClipBuffer& clip, std::size_t start, std::size_t end) {
  // The entry is built before the reverse so that it records the samples as they were; the push
  // then receives the edited clip.
  auto entry =
      build_sample_swap_entry(EditKind::Reverse, clip, {start, end}, FrameRange{start, end});
  ASSERT_TRUE(entry);
  ASSERT_TRUE(reverse_range(clip, FrameRange{start, end}));
  ASSERT_TRUE(push_history_entry(history, std::move(*entry), clip));
}

TEST(EditHistory, KindNamesAreTheStatusLineTexts) {
  const char* names[] = {"crop",
                         "cut",
                         "delete",
                         "silence",
                         "paste",
                         "trim",
                         "reverse",
                         "fade in",
                         "fade out",
                         "gain",
                         "peak normalization",
                         "LUFS-I normalization",
                         "rotate",
                         "wrap"};
  // Codes 0 to 13 map in order onto the texts listed above.
  for (std::uint8_t code = 0; code < 14; ++code) {
    EXPECT_STREQ(edit_kind_name(EditKind{code}), names[code]);
  }
}

TEST(EditHistory, RefusesAnEntryBuiltForAnotherClip) {
  EditHistory history;
  ClipBuffer clip = ramp_clip(100);
  reverse_edit(history, clip, 0, 10);
  const ClipBuffer other = ramp_clip(50);
  // An entry built from a 50-frame clip is pushed against the 100-frame clip it does not describe.
  auto entry = build_sample_swap_entry(EditKind::Reverse, other, {0, 10}, std::nullopt);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(push_history_entry(history, std::move(*entry), clip));
  auto crop = build_crop_entry(EditKind::Crop, other, 2, 8);
  ASSERT_TRUE(crop);
  EXPECT_FALSE(push_history_entry(history, std::move(*crop), clip));
  // Both refusals leave the one earlier entry and a consistent byte count in place.
  EXPECT_EQ(history.undo.size(), 1u);
  EXPECT_EQ(history.stored_bytes, history_byte_total(history.undo, history.redo));
}

TEST(EditHistory, EntryLimitDropsTheOldest) {
  EditHistory history;
  ClipBuffer clip = ramp_clip(100);
  // Each edit reverses [i, i + 2); 33 pushes go past the 32-entry limit by one.
  for (std::size_t i = 0; i < 33; ++i) reverse_edit(history, clip, i, i + 2);
  ASSERT_EQ(history.undo.size(), 32u);
  // The oldest entry (range 0..2) went; the front is now the second edit.
  EXPECT_EQ(std::get<SampleSwapEntry>(history.undo.front()).range, (FrameRange{1, 3}));
}

TEST(EditHistory, AnEntryOverTheByteLimitStaysAloneUntilTheNextPush) {
  EditHistory history;
  history.max_bytes = 1000;
  ClipBuffer clip = ramp_clip(1000);
  reverse_edit(history, clip, 0, 10);
  // 500 frames take 4000 bytes, 8 per frame, which is over the 1000-byte limit, so the first entry
  // is evicted and this one is kept alone.
  reverse_edit(history, clip, 0, 500);  // 4000 bytes alone
  ASSERT_EQ(history.undo.size(), 1u);
  EXPECT_EQ(history.stored_bytes, 4000u);
  // This 80-byte push evicts the oversized entry, since the two together would exceed the limit.
  reverse_edit(history, clip, 0, 10);
  ASSERT_EQ(history.undo.size(), 1u);
  EXPECT_EQ(history.stored_bytes, 80u);
}

TEST(EditHistory, UndoThenPushEmptiesRedoAndEmptyUndoDoesNothing) {
  EditHistory history;
  ClipBuffer clip = ramp_clip(20);
  const ClipBuffer original = clip;
  EXPECT_EQ(undo_edit(history, clip).status, HistoryStatus::NothingToDo);
  EXPECT_EQ(redo_edit(history, clip).status, HistoryStatus::NothingToDo);
  EXPECT_EQ(clip, original);

  reverse_edit(history, clip, 0, 5);
  // After the undo, the first reverse moves to redo.
  ASSERT_EQ(undo_edit(history, clip).status, HistoryStatus::Applied);
  ASSERT_EQ(history.redo.size(), 1u);
  // A new push empties redo, leaving only the second reverse in undo.
  reverse_edit(history, clip, 5, 9);
  EXPECT_TRUE(history.redo.empty());
  EXPECT_EQ(history.undo.size(), 1u);
}

TEST(EditHistory, CropUndoSelectsTheKeptRangeAndRedoClearsIt) {
  EditHistory history;
  // The fourth argument sets source_start, which is why the cropped clip's source range becomes
  // 1005 to 1012.
  ClipBuffer clip = ramp_clip(20, 2, 48000, 1000);
  const ClipBuffer original = clip;
  auto entry = build_crop_entry(EditKind::Crop, clip, 5, 12);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(extract_clip_range(clip, 5, 12));
  const ClipBuffer cropped = clip;
  ASSERT_TRUE(push_history_entry(history, std::move(*entry), clip));

  const HistoryOutcome undo = undo_edit(history, clip);
  ASSERT_EQ(undo.status, HistoryStatus::Applied);
  EXPECT_EQ(clip, original);
  // Undo reselects the kept range [5, 12) and leaves the marker alone.
  EXPECT_EQ(undo.effect.selection, (FrameRange{5, 12}));
  EXPECT_EQ(undo.effect.marker.action, MarkerAction::Keep);
  EXPECT_TRUE(undo.effect.length_changed);
  EXPECT_EQ(undo.effect.kind, EditKind::Crop);
  // The undone crop moves to redo and holds no audio, so the byte count drops to zero.
  EXPECT_EQ(history.stored_bytes, 0u);  // an undone crop keeps no audio

  const HistoryOutcome redo = redo_edit(history, clip);
  ASSERT_EQ(redo.status, HistoryStatus::Applied);
  EXPECT_EQ(clip, cropped);
  // Redo leaves nothing selected.
  EXPECT_FALSE(redo.effect.selection);
  EXPECT_EQ(clip.source_start, 1005u);
  EXPECT_EQ(clip.source_end, 1012u);
}

TEST(EditHistory, PasteAtTheEndUndoesToTheOldLength) {
  EditHistory history;
  ClipBuffer clip = ramp_clip(10, 1, 48000, 40);
  const ClipBuffer original = clip;
  const auto pasted = copy_clip_range(ramp_clip(4, 1, 48000, 0, 50.0f), 0, 4);
  ASSERT_TRUE(pasted);
  // Pasting at frame 10 of a 10-frame clip overwrites nothing (replaced is false) and grows the
  // clip to 14 frames; {1, 2} is the selection that undo restores.
  auto entry = build_paste_entry(clip, 10, *pasted, FrameRange{1, 2}, std::nullopt);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->replaced);
  ASSERT_TRUE(overwrite_at(clip, 10, *pasted));
  const ClipBuffer extended = clip;
  ASSERT_TRUE(push_history_entry(history, std::move(*entry), clip));

  const HistoryOutcome undo = undo_edit(history, clip);
  ASSERT_EQ(undo.status, HistoryStatus::Applied);
  EXPECT_EQ(clip, original);
  EXPECT_EQ(undo.effect.selection, (FrameRange{1, 2}));
  // Undo clears the marker, and redo sets it to where the paste began.
  EXPECT_EQ(undo.effect.marker.action, MarkerAction::Clear);
  EXPECT_TRUE(undo.effect.length_changed);

  const HistoryOutcome redo = redo_edit(history, clip);
  ASSERT_EQ(redo.status, HistoryStatus::Applied);
  EXPECT_EQ(clip, extended);
  // Redo selects the pasted frames [10, 14).
  EXPECT_EQ(redo.effect.selection, (FrameRange{10, 14}));
  EXPECT_EQ(redo.effect.marker, (MarkerUpdate{MarkerAction::Set, 10}));
}

TEST(EditHistory, CutUndoPutsTheAudioBackAndRestoresTheMarker) {
  EditHistory history;
  ClipBuffer clip = ramp_clip(30, 2);
  const ClipBuffer original = clip;
  const auto removed = copy_clip_range(clip, 8, 14);
  ASSERT_TRUE(removed);
  // Six frames [8, 14) are cut, and the marker position 3 is stored so that undo can put it back.
  auto entry = build_ripple_entry(EditKind::Cut, clip, 8, 14, *removed, std::size_t{3});
  ASSERT_TRUE(entry);
  ASSERT_TRUE(remove_frames(clip, 8, 14));
  ASSERT_TRUE(push_history_entry(history, std::move(*entry), clip));

  const HistoryOutcome undo = undo_edit(history, clip);
  ASSERT_EQ(undo.status, HistoryStatus::Applied);
  EXPECT_EQ(clip, original);
  EXPECT_EQ(undo.effect.selection, (FrameRange{8, 14}));
  EXPECT_EQ(undo.effect.marker, (MarkerUpdate{MarkerAction::Set, 3}));

  const HistoryOutcome redo = redo_edit(history, clip);
  ASSERT_EQ(redo.status, HistoryStatus::Applied);
  // Redo removes the six frames again, 30 − 6 = 24, so frame 8 now holds what frame 14 held.
  EXPECT_EQ(clip.frames, 24u);
  EXPECT_EQ(frames_of(clip, 8, 9), frames_of(original, 14, 15));
  EXPECT_FALSE(redo.effect.selection);
  // After the redone cut, the marker goes to the cut point, frame 8.
  EXPECT_EQ(redo.effect.marker, (MarkerUpdate{MarkerAction::Set, 8}));
}

TEST(EditHistory, ClipSwapExchangesWholeClips) {
  EditHistory history;
  ClipBuffer clip = ramp_clip(30, 2);
  const ClipBuffer original = clip;
  ClipBuffer made = ramp_clip(20, 2, 48000, 0, 7.0f);
  // Giving the new clip a different source_end makes the comparison after redo confirm that source
  // metadata comes back too.
  made.source_end = 30;
  const ClipBuffer wrapped = made;
  ClipSwapEntry entry =
      build_clip_swap_entry(EditKind::Wrap, std::move(clip), made, FrameRange{20, 30});
  clip = std::move(made);
  ASSERT_TRUE(push_history_entry(history, std::move(entry), clip));
  // Bytes are counted from the old clip's capacity, at 4 bytes per float, not from its size.
  EXPECT_EQ(history.stored_bytes, 4u * original.samples.capacity());

  const HistoryOutcome undo = undo_edit(history, clip);
  ASSERT_EQ(undo.status, HistoryStatus::Applied);
  EXPECT_EQ(clip, original);
  // Undo selects {20, 30}, the range given to the builder.
  EXPECT_EQ(undo.effect.selection, (FrameRange{20, 30}));
  EXPECT_TRUE(undo.effect.length_changed);
  const HistoryOutcome redo = redo_edit(history, clip);
  ASSERT_EQ(redo.status, HistoryStatus::Applied);
  EXPECT_EQ(clip, wrapped);
  EXPECT_FALSE(redo.effect.selection);
  // Redo reports the entry's kind.
  EXPECT_EQ(redo.effect.kind, EditKind::Wrap);
}

// A clip changed outside the history makes the next step fail with its variant's message, and
// the failed step empties the whole history.
TEST(EditHistory, AClipChangedOutsideTheHistoryFailsTheStep) {
  // One case per history variant; the sample-swap and clip-swap variants share one message.
  struct Case {
    const char* name;
    // Performs one edit on the clip and returns its entry.
    std::function<HistoryEntry(ClipBuffer&)> edit;
    std::string message;
  };
  const Case cases[] = {
      {"sample swap",
       [](ClipBuffer& clip) -> HistoryEntry {
         auto e = build_sample_swap_entry(EditKind::Reverse, clip, {2, 6}, std::nullopt);
         reverse_range(clip, FrameRange{2, 6});
         return *e;
       },
       "edit history no longer matches the loaded clip"},
      {"crop",
       [](ClipBuffer& clip) -> HistoryEntry {
         // The trim keeps frames 2 to 30 of the 40.
         auto e = build_crop_entry(EditKind::Trim, clip, 2, 30);
         extract_clip_range(clip, 2, 30);
         return *e;
       },
       "crop history no longer matches the cropped clip"},
      {"ripple",
       [](ClipBuffer& clip) -> HistoryEntry {
         auto e = build_ripple_entry(EditKind::Delete, clip, 2, 6, *copy_clip_range(clip, 2, 6),
                                     std::nullopt);
         remove_frames(clip, 2, 6);
         return *e;
       },
       "ripple history no longer matches the edited clip"},
      {"paste",
       [](ClipBuffer& clip) -> HistoryEntry {
         const auto audio = *copy_clip_range(clip, 0, 3);
         auto e = build_paste_entry(clip, 2, audio, std::nullopt, std::nullopt);
         overwrite_at(clip, 2, audio);
         return *e;
       },
       "paste history no longer matches the edited clip"},
      {"clip swap",
       [](ClipBuffer& clip) -> HistoryEntry {
         ClipBuffer made = ramp_clip(10);
         ClipSwapEntry e = build_clip_swap_entry(EditKind::Rotate, clip, made, std::nullopt);
         clip = made;
         return e;
       },
       "edit history no longer matches the loaded clip"},
  };
  for (const Case& c : cases) {
    EditHistory history;
    ClipBuffer clip = ramp_clip(40, 2, 48000, 500);
    ASSERT_TRUE(push_history_entry(history, c.edit(clip), clip)) << c.name;
    // Shifting only the source positions is enough for every variant to detect the mismatch.
    clip.source_start += 1;  // changed behind the history's back
    clip.source_end += 1;
    const ClipBuffer changed = clip;
    const HistoryOutcome outcome = undo_edit(history, clip);
    EXPECT_EQ(outcome.status, HistoryStatus::Failed) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
    // The failed undo leaves the clip exactly as the caller changed it.
    EXPECT_EQ(clip, changed) << c.name;
    EXPECT_TRUE(history.undo.empty() && history.redo.empty()) << c.name;
    EXPECT_EQ(history.stored_bytes, 0u) << c.name;
  }
}

TEST(EditHistory, RedoOfACropFailsOnAClipChangedSinceTheUndo) {
  EditHistory history;
  ClipBuffer clip = ramp_clip(20);
  auto entry = build_crop_entry(EditKind::Crop, clip, 5, 12);
  ASSERT_TRUE(extract_clip_range(clip, 5, 12));
  ASSERT_TRUE(push_history_entry(history, std::move(*entry), clip));
  ASSERT_EQ(undo_edit(history, clip).status, HistoryStatus::Applied);
  // Dropping one sample leaves the sample count inconsistent with the frames, which the crop redo
  // checks.
  clip.samples.pop_back();  // no longer consistent
  const HistoryOutcome outcome = redo_edit(history, clip);
  EXPECT_EQ(outcome.status, HistoryStatus::Failed);
  EXPECT_EQ(outcome.message, "crop history no longer matches the restored clip");
  // The failed redo empties the history, so redo is left with nothing.
  EXPECT_TRUE(history.redo.empty());
}

TEST(EditHistory, BuildersRefuseWhatTheyCannotDescribe) {
  const ClipBuffer clip = ramp_clip(10, 2);
  const auto audio = copy_clip_range(clip, 0, 3);
  // A crop builder given Cut is refused, and so is a crop that starts at the clip's end.
  EXPECT_FALSE(build_crop_entry(EditKind::Cut, clip, 0, 5));
  EXPECT_FALSE(build_crop_entry(EditKind::Crop, clip, 10, 12));
  // A ripple builder given Paste is refused, and so is a range of 4 frames paired with 3 frames of
  // audio.
  EXPECT_FALSE(build_ripple_entry(EditKind::Paste, clip, 0, 3, *audio, std::nullopt));
  EXPECT_FALSE(build_ripple_entry(EditKind::Cut, clip, 0, 4, *audio, std::nullopt));
  // A paste past the end (11 on 10 frames) is refused, and so is stereo audio pasted into a mono
  // clip.
  EXPECT_FALSE(build_paste_entry(clip, 11, *audio, std::nullopt, std::nullopt));
  EXPECT_FALSE(build_paste_entry(ramp_clip(10, 1), 0, *audio, std::nullopt, std::nullopt));
  // Sample-swap entries do not clamp, so an end of 11 on 10 frames is refused.
  EXPECT_FALSE(build_sample_swap_entry(EditKind::Gain, clip, {3, 11}, std::nullopt));
}

}  // namespace
}  // namespace quorvane

// ctest-labels: unit asan
// The edit actions through the real clip, history and audition hand-off code, with a host that
// records every parameter gesture: status texts, what each action does to the clip, the
// selection, the marker and the clipboard, and that undo puts everything back.
#include "src/ui/actions/edit_actions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "src/dsp/recorder.hpp"
#include "src/ui/actions/undo_redo.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using testing::ramp_clip;
using testing::RecordingHost;

// A clip at 10 frames per second, so durations read plainly: 20 frames are "0:02.0".
ClipBuffer slow_ramp(std::size_t frames, std::size_t channels = 1) {
  // The fourth argument shows up as the clip's source_start: the crop test below cuts from frame
  // 10 and expects 1010.
  return ramp_clip(frames, channels, 10, 1000);
}

// Builds an interleaved 1 kHz tone at the given rate and peak. The frame count is seconds * rate
// truncated, so 0.5 s at 48000 gives 24000 frames, and 0.3 s gives 14400.
ClipBuffer sine_clip(double seconds, std::uint32_t rate, float amplitude,
                     std::size_t channels = 1) {
  ClipBuffer clip;
  clip.channels = channels;
  clip.frames = static_cast<std::size_t>(seconds * rate);
  clip.sample_rate = rate;
  // source_end equals the frame count, so the clip reads as an untrimmed take of its whole source.
  clip.source_end = clip.frames;
  for (std::size_t f = 0; f < clip.frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    for (std::size_t c = 0; c < channels; ++c) {
      // Each channel gets the same value for a frame, so a stereo tone is two identical channels.
      clip.samples.push_back(amplitude *
                             static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * t)));
    }
  }
  return clip;
}

// Copies frames 0 up to frames, the whole clip, into clipboard form. The result is dereferenced
// without a check, so callers pass whole clips that have frames.
ClipboardAudio clipboard_of(const ClipBuffer& clip) {
  return *copy_clip_range(clip, 0, clip.frames);
}

// Members start in declaration order, which this code needs: shared refers into params, the
// recording host is built on params, and host is a plain pointer into the recording host's
// callbacks.
class EditActions : public ::testing::Test {
 protected:
  std::shared_ptr<RecorderParams> params = params_new();
  RecorderShared& shared = *params->shared;
  RecordingHost recorder_host{params};
  HostPtr host = recorder_host.callbacks.get();
  // A fresh editor state on the same params. Tests that run several cases reopen it, so history,
  // selection and marker never carry over from one case to the next.
  EditorState state = open_editor_state(params);
};

TEST_F(EditActions, EveryActionFamilyReportsAndUndoRestoresClipSelectionAndMarker) {
  using Act = std::function<void(EditorState&, HostPtr)>;
  using Setup = std::function<void(EditorState&)>;
  // The clip is captured by value, so each run of the setup installs its own copy and no case sees
  // another's edits.
  const auto clip_with = [](ClipBuffer clip, std::optional<FrameRange> selection = std::nullopt,
                            std::optional<std::uint64_t> marker = std::nullopt) -> Setup {
    return [=](EditorState& s) {
      install_clip(s, clip);
      s.edit_selection = selection;
      s.marker = marker;
    };
  };
  const Setup nothing = [](EditorState&) {};
  // One switch picks the measure, the history kind and the report label together, so a LUFS case
  // can never be logged as a peak edit.
  const auto normalize = [](bool lufs, float target) -> Act {
    return [=](EditorState& s, HostPtr h) {
      action_normalize(s, h, lufs ? NormalizeBy::Loudness : NormalizeBy::Peak,
                       lufs ? EditKind::LufsNormalization : EditKind::PeakNormalization,
                       lufs ? "LUFS-I" : "peak", target);
    };
  };
  // Gain and CLIP are read from the state, so the lambda sets both before the action runs.
  const auto with_gain = [](float db, bool clip_pcm) -> Act {
    return [=](EditorState& s, HostPtr h) {
      s.gain_db = db;
      s.hard_clip = clip_pcm;
      action_gain(s, h);
    };
  };
  // 24000 frames at 48 kHz with one infinite sample at index 100; the gain action must refuse the
  // whole range because of it.
  ClipBuffer with_inf = sine_clip(0.5, 48000, 0.5f);
  with_inf.samples[100] = std::numeric_limits<float>::infinity();
  // 100 frames at 10 frames per second is 10 s, hence "deleted 0:10.0" when the delete case
  // removes every frame.
  const ClipBuffer mono = slow_ramp(100);
  // One sample more than channels * frames: no history entry can describe this clip.
  ClipBuffer odd = slow_ramp(10);
  odd.samples.push_back(99.0f);

  // Each row builds its own state, runs one action, and then either checks that nothing moved or
  // undoes the edit and compares.
  const struct {
    const char* name;
    Setup setup;
    Act act;
    const char* status;  // a prefix for the LUFS-I report
    bool error;
    bool edits;  // a history entry is pushed
  } cases[] = {
      {"crop", clip_with(mono, FrameRange{10, 30}), action_crop, "cropped to 0:02.0", false, true},
      {"crop without selection", clip_with(mono), action_crop, "select a bottom range to crop",
       true, false},
      {"crop without clip", nothing, action_crop, "select a bottom range to crop", true, false},
      {"fade in", clip_with(mono, FrameRange{0, 10}, 5),
       [](EditorState& s, HostPtr h) { action_fade(s, h, FadeDirection::In); }, "fade in applied",
       false, true},
      {"fade out with S-curve", clip_with(mono, FrameRange{90, 100}),
       [](EditorState& s, HostPtr h) {
         // The curve is set before the action because the fade reads it from the state when it
         // runs.
         s.fade_out_curve = FadeCurve::SCurve;
         action_fade(s, h, FadeDirection::Out);
       },
       "fade out applied", false, true},
      {"fade without selection", clip_with(mono),
       [](EditorState& s, HostPtr h) { action_fade(s, h, FadeDirection::In); },
       "select a bottom range for the fade", true, false},
      {"fade of a selection past the clip's end", clip_with(mono, FrameRange{100, 120}),
       [](EditorState& s, HostPtr h) { action_fade(s, h, FadeDirection::In); },
       "fade range is empty", true, false},
      {"fade of a clip whose samples do not match its frames", clip_with(odd, FrameRange{0, 10}),
       [](EditorState& s, HostPtr h) { action_fade(s, h, FadeDirection::Out); },
       "fade range is empty", true, false},
      {"gain", clip_with(mono), with_gain(-6.0f, false), "gain -6.0 dB applied", false, true},
      {"gain with CLIP", clip_with(mono, FrameRange{2, 4}), with_gain(3.0f, true),
       "gain +3.0 dB applied \u00b7 CLIP", false, true},
      {"gain of +0.0 dB", clip_with(mono), with_gain(0.0f, false), "gain made no sample changes",
       false, false},
      {"gain over an infinite sample", clip_with(with_inf), with_gain(1.0f, false),
       "gain skipped: range contains invalid or overflowing samples", true, false},
      {"gain without clip", nothing, with_gain(1.0f, false),
       "press EDIT SELECTION before processing", true, false},
      {"peak", clip_with(sine_clip(0.5, 48000, 0.5f)), normalize(false, -0.3f),
       "peak normalization applied", false, true},
      {"peak of silence", clip_with(ClipBuffer{std::vector<float>(100), 1, 100, 0, 100, 48000}),
       normalize(false, -0.3f), "normalization skipped: range is silent", true, false},
      {"LUFS-I on 0.3 s", clip_with(sine_clip(0.3, 48000, 0.5f)), normalize(true, -14.0f),
       "LUFS-I needs at least 400 ms; audio unchanged", true, false},
      {"LUFS-I of silence", clip_with(ClipBuffer{std::vector<float>(48000), 1, 48000, 0, 0, 48000}),
       normalize(true, -14.0f),
       "LUFS-I unavailable: range is silent or below the \u221270 LUFS gate", true, false},
      {"LUFS-I", clip_with(sine_clip(1.0, 48000, 0.25f, 2)), normalize(true, -14.0f), "LUFS-I ",
       false, true},
      {"LUFS-I past full scale is applied and flagged", clip_with(sine_clip(1.0, 48000, 0.25f)),
       normalize(true, 0.0f), "LUFS-I ", true, true},
      {"reverse whole clip", clip_with(mono, std::nullopt, 7), action_reverse,
       "reversed whole clip", false, true},
      {"reverse selection", clip_with(mono, FrameRange{3, 9}), action_reverse,
       "reversed selected range", false, true},
      {"reverse one frame", clip_with(mono, FrameRange{3, 4}), action_reverse,
       "reverse range needs at least two frames", true, false},
      {"silence", clip_with(mono, FrameRange{3, 9}, 50), action_silence, "selected range silenced",
       false, true},
      {"silence without selection", clip_with(mono), action_silence,
       "select an EDIT range to silence", true, false},
      {"copy", clip_with(mono, FrameRange{10, 30}), [](EditorState& s, HostPtr) { action_copy(s); },
       "copied 0:02.0", false, false},
      {"copy without selection", clip_with(mono), [](EditorState& s, HostPtr) { action_copy(s); },
       "select an EDIT range to copy", true, false},
      {"cut", clip_with(mono, FrameRange{10, 30}, 60),
       [](EditorState& s, HostPtr h) { action_ripple_remove(s, h, EditKind::Cut); },
       "cut 0:02.0 and closed gap", false, true},
      {"delete without marker", clip_with(mono, FrameRange{0, 100}),
       [](EditorState& s, HostPtr h) { action_ripple_remove(s, h, EditKind::Delete); },
       "deleted 0:10.0 and closed gap", false, true},
      {"delete without selection", clip_with(mono),
       [](EditorState& s, HostPtr h) { action_ripple_remove(s, h, EditKind::Delete); },
       "select an EDIT range to remove", true, false},
      {"paste over", clip_with(mono, FrameRange{1, 2}, 40),
       [&](EditorState& s, HostPtr h) {
         // Marker 40 plus 20 clipboard frames ends at 60, inside the 100-frame clip, so the paste
         // writes over existing audio.
         s.clipboard_audio = clipboard_of(slow_ramp(20));
         action_paste(s, h);
       },
       "pasted over existing audio", false, true},
      {"paste extends", clip_with(mono, std::nullopt, 90),
       [&](EditorState& s, HostPtr h) {
         // Marker 90 plus 20 frames ends at 110, past the clip's 100, so the clip grows and the
         // status says extended.
         s.clipboard_audio = clipboard_of(slow_ramp(20));
         action_paste(s, h);
       },
       "pasted and extended clip", false, true},
      {"paste with empty clipboard", clip_with(mono), action_paste, "clipboard is empty", true,
       false},
      {"paste without clip", nothing,
       [&](EditorState& s, HostPtr h) {
         // The clipboard is filled, but with no clip installed the paste is refused before the
         // clipboard is read.
         s.clipboard_audio = clipboard_of(slow_ramp(20));
         action_paste(s, h);
       },
       "press EDIT SELECTION before pasting", true, false},
      {"paste stereo into mono", clip_with(mono, std::nullopt, 3),
       [&](EditorState& s, HostPtr h) {
         // A two-channel clipboard against a mono clip: the paste checks channels and rate before
         // writing anything.
         s.clipboard_audio = clipboard_of(slow_ramp(20, 2));
         action_paste(s, h);
       },
       "clipboard channel count or sample rate does not match this clip", true, false},
      {"paste 48 kHz into 44.1 kHz", clip_with(ramp_clip(100, 1, 44100)),
       [&](EditorState& s, HostPtr h) {
         // Equal channel counts but 48000 against 44100: a rate mismatch alone is enough to
         // refuse.
         s.clipboard_audio = clipboard_of(ramp_clip(20, 1, 48000));
         action_paste(s, h);
       },
       "clipboard channel count or sample rate does not match this clip", true, false},
      {"wrap", clip_with(mono, FrameRange{70, 100}, 95), action_wrap,
       "wrapped to 0:07.0 \u00b7 0:03.0 crossfade", false, true},
      {"wrap of a tail longer than the head", clip_with(mono, FrameRange{30, 100}), action_wrap,
       "selected terminal tail is longer than the audio before it", true, false},
      {"wrap of no terminal tail", clip_with(mono, FrameRange{30, 60}), action_wrap,
       "select the terminal tail for WRAP", true, false},
      {"wrap without clip",
       [](EditorState& s) {
         // Only a selection is set, with no clip, so WRAP must report the missing clip rather than
         // judge the range.
         s.edit_selection = FrameRange{1, 2};
       },
       action_wrap, "press EDIT SELECTION before processing", true, false},
      {"rotate", clip_with(mono, FrameRange{80, 100}), action_rotate,
       "rotated \u00b7 0:01.1 crossfade \u00b7 lowest-amplitude cut", false, true},
      {"rotate too short a tail", clip_with(mono, FrameRange{97, 100}), action_rotate,
       "select a longer terminal tail for ROTATE", true, false},
      {"rotate without selection", clip_with(mono), action_rotate,
       "select the terminal tail for ROTATE", true, false},
  };
  // Crop 10..30 keeps 20 frames, which is 0:02.0 at 10 fps; wrap 70..100 keeps 70 frames (0:07.0)
  // and blends the 30-frame tail (0:03.0).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = open_editor_state(params);
    c.setup(state);
    // The clip is held by shared pointer and may be null, so a value copy is taken in an optional
    // to compare against later.
    const std::optional<ClipBuffer> before =
        state.clip ? std::optional<ClipBuffer>(*state.clip) : std::nullopt;
    const auto selection = state.edit_selection;
    const auto marker = state.marker;
    c.act(state, host);
    // A prefix match: the LUFS-I rows give only "LUFS-I " because the rest of the report carries
    // measured numbers.
    EXPECT_EQ(state.status.rfind(c.status, 0), 0u) << state.status;
    EXPECT_EQ(state.status_is_error, c.error);
    // Exactly one history entry for an edit, none for a refusal, a copy or a no-op such as +0.0 dB
    // gain.
    EXPECT_EQ(state.history.undo.size(), c.edits ? 1u : 0u);
    // Refused and no-op actions must leave clip, selection and marker exactly as they found them.
    if (!c.edits) {
      EXPECT_EQ(state.clip ? std::optional<ClipBuffer>(*state.clip) : std::nullopt, before);
      EXPECT_EQ(state.edit_selection, selection);
      EXPECT_EQ(state.marker, marker);
      continue;
    }
    // Every editing row installs a clip, so a missing snapshot means the table itself is wrong.
    ASSERT_TRUE(before);
    EXPECT_NE(*state.clip, *before);
    // One undo must bring back the clip, the selection and the marker together, not only the
    // samples.
    undo_action(state, host);
    EXPECT_EQ(*state.clip, *before);
    EXPECT_EQ(state.edit_selection, selection);
    EXPECT_EQ(state.marker, marker);
    EXPECT_EQ(state.status.rfind("undid ", 0), 0u) << state.status;
  }
}

TEST_F(EditActions, TrimKeepsFiveMillisecondsAroundTheLoudFrames) {
  // Stereo at 44.1 kHz with a quiet floor of 0.0005 in every sample and the loud value only in the
  // right channel of frames loud_first..loud_last, clamped to the clip.
  const auto clip_44k = [](std::size_t frames, std::size_t loud_first, std::size_t loud_last,
                           float loud = 0.5f) {
    ClipBuffer clip{std::vector<float>(frames * 2, 0.0005f), 2, frames, 0, frames, 44100};
    for (std::size_t f = loud_first; f <= loud_last && f < frames; ++f)
      clip.samples[2 * f + 1] = loud;
    return clip;
  };
  // A NaN in the loud range checks that TRIM counts an invalid sample as sound rather than
  // dropping it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    ClipBuffer clip;
    const char* status;
    bool error;
    // 221 margin frames on each side: NaN at frame 3000 keeps 1 + 442 = 443 frames from 2779; loud
    // 0..2000 cannot start below 0, so it keeps 2001 + 221 = 2222.
    std::size_t frames_after;
    std::uint64_t source_start_after;
  } cases[] = {
      // 221 frames (ceil(44100 / 200)) of margin on each side of frames 1000..1999.
      {"burst in silence", clip_44k(5000, 1000, 1999), "trimmed 0:00.1", false, 1000 + 2 * 221,
       1000 - 221},
      {"silent everywhere", clip_44k(5000, 1, 0), "trim skipped: clip is silent", true, 5000, 0},
      {"already tight", clip_44k(5000, 221, 5000 - 222), "trim made no changes", false, 5000, 0},
      {"a NaN counts as loud", clip_44k(5000, 3000, 3000, nan), "trimmed 0:00.1", false, 443,
       3000 - 221},
      {"loud at the very start", clip_44k(5000, 0, 2000), "trimmed 0:00.1", false, 2222, 0},
  };
  // Every trimmed row shows 0:00.1, which fits the removed length (5000 − 1442 = 3558 frames,
  // about 0.081 s) rather than the kept 1442 frames (about 0.033 s).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = open_editor_state(params);
    install_clip(state, c.clip);
    state.edit_selection = FrameRange{0, 10};  // ignored by TRIM
    action_trim(state, host);
    // In "already tight" the margins reach frame 0 and frame 4778 + 221 = 4999, the last frame, so
    // nothing is cut.
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.status_is_error, c.error);
    EXPECT_EQ(state.clip->frames, c.frames_after);
    EXPECT_EQ(state.clip->source_start, c.source_start_after);
    // A history entry is pushed only when the length changed; the silent and already tight rows
    // keep all 5000 frames.
    EXPECT_EQ(state.history.undo.size(), c.frames_after == 5000 ? 0u : 1u);
  }
  // A fresh state has no clip, so TRIM refuses before looking at any samples.
  state = open_editor_state(params);
  action_trim(state, host);
  EXPECT_EQ(state.status, "press EDIT SELECTION before processing");
  ClipBuffer broken = clip_44k(100, 10, 20);
  // A zero rate leaves no way to turn 5 ms into frames, so the clip is refused as invalid.
  broken.sample_rate = 0;
  install_clip(state, broken);
  action_trim(state, host);
  EXPECT_EQ(state.status, "trim skipped: clip data is invalid");
}

TEST_F(EditActions, LengthChangesMoveSelectionMarkerAndClipboard) {
  const ClipBuffer clip = slow_ramp(100);
  // CROP: a marker before the selection lands on frame 0, one after it on the new frame count.
  for (const auto& [marker, after] : {std::pair<std::uint64_t, std::uint64_t>{5, 0}, {80, 20}}) {
    install_clip(state, clip);
    state.edit_selection = FrameRange{10, 30};
    state.marker = marker;
    // Cleared first so the check below proves the crop itself asks for the view to fit the new
    // length.
    state.fit_clip_view = false;
    action_crop(state, host);
    EXPECT_EQ(state.marker, after);
    EXPECT_FALSE(state.edit_selection);
    EXPECT_TRUE(state.fit_clip_view);
    // The ramp starts at source frame 1000, so cropping from frame 10 moves the source start to
    // 1010.
    EXPECT_EQ(state.clip->source_start, 1010u);
  }

  // CUT replaces the clipboard with exactly the removed frames; DELETE keeps it. Both put the
  // marker at the start of the removed range.
  install_clip(state, clip);
  state.edit_selection = FrameRange{10, 30};
  // Removing 10..30 from 100 frames closes the gap, leaving 80.
  action_ripple_remove(state, host, EditKind::Cut);
  ASSERT_TRUE(state.clipboard_audio);
  EXPECT_EQ(*state.clipboard_audio->samples, testing::frames_of(clip, 10, 30));
  EXPECT_EQ(state.marker, 10u);
  EXPECT_EQ(state.clip->frames, 80u);
  // samples is dereferenced above, so it is a handle; keeping it lets the DELETE check compare the
  // very handle, not only the contents.
  const auto cut = state.clipboard_audio->samples;
  state.edit_selection = FrameRange{0, 5};
  action_ripple_remove(state, host, EditKind::Delete);
  EXPECT_EQ(state.clipboard_audio->samples, cut);
  EXPECT_EQ(state.marker, 0u);

  // PASTE without a marker writes at 0; one reaching past the end grows the clip and selects
  // exactly the pasted frames.
  install_clip(state, clip);
  // A 20-frame clipboard whose first sample is 500, which sample 0 shows once the paste lands at
  // frame 0.
  state.clipboard_audio = clipboard_of(ramp_clip(20, 1, 10, 0, 500.0f));
  action_paste(state, host);
  EXPECT_EQ(state.edit_selection, (FrameRange{0, 20}));
  EXPECT_EQ(state.marker, 0u);
  EXPECT_EQ(state.clip->samples[0], 500.0f);
  EXPECT_EQ(state.clip->frames, 100u);
  // 95 + 20 = 115 frames, so the clip grows by 15 and the new frames become the selection.
  state.marker = 95;
  state.fit_clip_view = false;
  action_paste(state, host);
  EXPECT_EQ(state.clip->frames, 115u);
  EXPECT_EQ(state.edit_selection, (FrameRange{95, 115}));
  EXPECT_EQ(state.marker, 95u);
  EXPECT_TRUE(state.fit_clip_view);
  // Undo of the paste brings back the selection and marker it was made with, and ends a drag
  // over the clip that was under way (its anchor belonged to the longer clip).
  state.selection_drag = SelectionDrag{SelectionDragKind::EditNewRange, 110, 0.0f, 0.0f};
  undo_action(state, host);
  EXPECT_EQ(state.clip->frames, 100u);
  EXPECT_EQ(state.edit_selection, (FrameRange{0, 20}));
  EXPECT_EQ(state.marker, 95u);
  EXPECT_EQ(state.selection_drag.kind, SelectionDragKind::Idle);

  // WRAP leaves the marker where it was; the next frame pulls it back into the shorter clip.
  install_clip(state, clip);
  state.edit_selection = FrameRange{70, 100};
  state.marker = 90;
  // Wrap folds the 30-frame tail into the head, leaving 70 frames, but leaves marker 90 outside
  // the clip.
  action_wrap(state, host);
  EXPECT_EQ(state.clip->frames, 70u);
  EXPECT_EQ(state.marker, 90u);
  EXPECT_FALSE(state.edit_selection);
  // The per-frame clamp runs separately from the action, pulling marker 90 down to the new end at
  // 70.
  clamp_selections(state, FrameSnapshot{});
  EXPECT_EQ(state.marker, 70u);
  undo_action(state, host);
  EXPECT_EQ(*state.clip, clip);
  EXPECT_EQ(state.edit_selection, (FrameRange{70, 100}));
  redo_action(state, host);
  EXPECT_EQ(state.clip->frames, 70u);
  EXPECT_EQ(state.status, "redid wrap");
}

TEST_F(EditActions, AnEditStopsTheAuditionAndSyncButCopyDoesNot) {
  // Starts an audition with transport follow on, then clears recorded host calls so only what the
  // next action sends is seen.
  const auto start_playing = [&] {
    publish_audition_clip(shared, slow_ramp(10), 0);
    shared.follow_transport.store(true);
    state.audition_start = 0;
    recorder_host.calls->clear();
  };
  install_clip(state, slow_ramp(100));
  state.edit_selection = FrameRange{10, 20};
  start_playing();
  // Copy reads the clip without changing it, so audition, follow and host stay untouched.
  action_copy(state);
  EXPECT_TRUE(shared.audition.load());
  EXPECT_TRUE(shared.follow_transport.load());
  EXPECT_TRUE(recorder_host.calls->empty());

  action_silence(state, host);
  EXPECT_FALSE(shared.audition.load());
  EXPECT_FALSE(shared.follow_transport.load());
  EXPECT_FALSE(state.audition_start);
  // The stop reaches the host as a gesture on the audition parameter setting it to 0.
  EXPECT_EQ(*recorder_host.calls, RecordingHost::gesture(kAuditionId, 0.0));

  // A refused edit leaves the audition alone.
  start_playing();
  // A one-frame range makes REVERSE refuse, and a refusal must not stop playback.
  state.edit_selection = FrameRange{10, 11};
  action_reverse(state, host);
  EXPECT_TRUE(state.status_is_error);
  EXPECT_TRUE(shared.audition.load());
  EXPECT_TRUE(recorder_host.calls->empty());
}

TEST_F(EditActions, EditsNeverReachASharedCopyOfTheClip) {
  install_clip(state, slow_ramp(100));
  // A second owner of the same buffer, standing in for any other holder of the clip.
  const std::shared_ptr<ClipBuffer> session_copy = state.clip;
  const ClipBuffer original = *session_copy;
  state.edit_selection = FrameRange{0, 50};
  action_silence(state, host);
  action_crop(state, host);
  // The edits installed new buffers instead of writing through the shared pointer, so the other
  // owner still sees the original.
  EXPECT_EQ(*session_copy, original);
  EXPECT_NE(state.clip, session_copy);
  // WRAP takes over an unshared clip and copies a shared one; either way undo restores it.
  const std::shared_ptr<ClipBuffer> held = state.clip;
  const ClipBuffer cropped = *held;
  state.edit_selection = FrameRange{30, 50};
  action_wrap(state, host);
  EXPECT_EQ(*held, cropped);
  undo_action(state, host);
  EXPECT_EQ(*state.clip, cropped);
}

TEST_F(EditActions, ClearReturnsToTheSourcePreviewAndKeepsTheClipboard) {
  // Runs once with a source selection to fall back on and once without, which changes the status
  // and the drag rule.
  for (const bool with_source : {true, false}) {
    install_clip(state, slow_ramp(100));
    state.edit_selection = FrameRange{0, 50};
    state.marker = 10;
    // Cutting 0..50 fills the clipboard with 50 frames, which must survive the clear.
    action_ripple_remove(state, host, EditKind::Cut);
    state.grid.manual_bpm = 90.0;
    state.grid.snap_to_grid = false;
    state.hard_clip = true;
    state.lufs_target = -23.0f;
    // Reset so the previous pass's source selection does not leak into the pass without one.
    state.source_selection.reset();
    if (with_source) state.source_selection = SourceRange{100, 200};
    publish_audition_clip(shared, slow_ramp(10), 0);
    // A drag of the clip editor ends with the clip; one over the source overview goes on.
    const auto drag = with_source ? SelectionDragKind::NewRange : SelectionDragKind::EditEndEdge;
    state.selection_drag = SelectionDrag{drag, 0, 0.0f, 0.0f};
    clear_editor(state, host);
    EXPECT_EQ(state.selection_drag.kind, with_source ? drag : SelectionDragKind::Idle);
    EXPECT_EQ(state.status, with_source ? "source preview restored" : "editor cleared");
    EXPECT_FALSE(state.status_is_error);
    EXPECT_FALSE(state.clip);
    EXPECT_TRUE(state.history.undo.empty());
    EXPECT_FALSE(state.marker);
    EXPECT_FALSE(state.edit_selection);
    // The grid goes back to its defaults, while CLIP and the LUFS target below are settings that
    // clear keeps.
    EXPECT_EQ(state.grid, ClipGrid{});
    EXPECT_FALSE(shared.audition.load());
    EXPECT_TRUE(state.hard_clip);
    EXPECT_EQ(state.lufs_target, -23.0f);
    ASSERT_TRUE(state.clipboard_audio);
    EXPECT_EQ(state.clipboard_audio->frames, 50u);
  }
  // The kept clipboard pastes into the next clip.
  install_clip(state, slow_ramp(20));
  // No marker, so the 50 kept frames land at 0 and stretch the 20-frame clip to 50.
  action_paste(state, host);
  EXPECT_EQ(state.status, "pasted and extended clip");
  EXPECT_EQ(state.clip->frames, 50u);
}

TEST(EditStatusTexts, LufsReportAndSignedDecimals) {
  // Fields are status, measured, target, gain and peak; measured -20.34 prints as -20.3 to one
  // decimal.
  NormalizeReport report{NormalizeStatus::LufsApplied, -20.34f, -14.0f, 6.34f, -1.2f};
  EXPECT_EQ(format_lufs_status(report, false).text,
            "LUFS-I -20.3 \u2192 -14.0 LUFS \u00b7 +6.3 dB \u00b7 peak -1.2 dBFS");
  EXPECT_FALSE(format_lufs_status(report, false).is_error);
  report.peak_dbfs = 0.4f;
  const StatusText clipped = format_lufs_status(report, true);
  EXPECT_EQ(clipped.text,
            "LUFS-I -20.3 \u2192 -14.0 LUFS \u00b7 +6.3 dB \u00b7 peak +0.4 dBFS \u00b7 CLIP");
  EXPECT_TRUE(clipped.is_error);
  // A peak of exactly 0 dBFS with the clip flag set is not an error; only a peak above full scale
  // is.
  report.peak_dbfs = 0.0f;
  EXPECT_FALSE(format_lufs_status(report, true).is_error);

  const struct {
    float value;
    const char* text;
  } decimals[] = {{3.0f, "+3.0"},   {-1.5f, "-1.5"},  {0.0f, "+0.0"},  {-0.0f, "+0.0"},
                  {-0.04f, "+0.0"}, {12.0f, "+12.0"}, {-0.05f, "-0.1"}};
  for (const auto& d : decimals) EXPECT_EQ(format_decimal(d.value), d.text) << d.value;
}

}  // namespace
}  // namespace quorvane

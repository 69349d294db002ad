/*
 * Checks the editor's per-frame model. take_frame_snapshot copies the recorder's shared atomics
 * into one FrameSnapshot. clamp_selections pulls selections and the marker back inside the held
 * audio and the loaded clip. next_redraw_delay_ms picks a redraw rate from what changed since its
 * previous call. install_clip and the session save and restore reset or carry editor state.
 * Several tests call one function repeatedly on the same EditorState, so the order of calls is
 * part of what they check.
 */
#include "src/ui/editor_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

// The table puts each bound on both sides: tempo from 20 to 999 inclusive with NaN rejected,
// numerators from 1 to 32, and denominators 1, 4 and 32 accepted while 0, 3 and 64 fail.
TEST(FrameSnapshot, MusicalGridValidityTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double tempo;
    std::uint8_t numerator;
    std::uint8_t denominator;
    bool valid;
  } cases[] = {
      {19.99, 4, 4, false},  {20.0, 4, 4, true},   {999.0, 4, 4, true},  {999.01, 4, 4, false},
      {nan, 4, 4, false},    {120.0, 0, 4, false}, {120.0, 1, 4, true},  {120.0, 32, 4, true},
      {120.0, 33, 4, false}, {120.0, 4, 3, false}, {120.0, 4, 32, true}, {120.0, 4, 64, false},
      {120.0, 4, 1, true},   {120.0, 4, 0, false},
  };
  for (const auto& c : cases) {
    // The message prints numerator and denominator through int so the uint8_t values show as
    // numbers rather than characters.
    EXPECT_EQ(musical_grid_valid(c.tempo, c.numerator, c.denominator), c.valid)
        << c.tempo << " " << int{c.numerator} << "/" << int{c.denominator};
  }
}

TEST(FrameSnapshot, ReadsTheSharedStateOnce) {
  RecorderShared shared;
  shared.ring.store(ring_new(2, 8192, 5));
  shared.write_position.store(20000);
  // A negative audition position marks the audition invalid in the snapshot; storing 42 later
  // makes it valid.
  shared.audition_position.store(-1);
  shared.tempo.store(128.0);
  // The time signature is packed as numerator times 256 plus denominator, so 7 * 256 + 8 = 1800
  // reads back as 7/8.
  shared.time_signature.store(7 * 256 + 8);
  shared.sample_rate.store(44100);
  shared.paused.store(true);
  FrameSnapshot snap = take_frame_snapshot(shared);
  // With 20000 frames written and 8192 passed to ring_new, the held range starts at 20000 − 8192 =
  // 11808; at 100 written, the second snapshot gives 0 instead of wrapping.
  EXPECT_EQ(snap.held_start, 20000u - 8192u);
  EXPECT_EQ(snap.numerator, 7);
  EXPECT_EQ(snap.denominator, 8);
  EXPECT_TRUE(snap.musical_valid);
  EXPECT_FALSE(snap.audition_valid);
  EXPECT_TRUE(snap.paused);
  EXPECT_EQ(snap.sample_rate, 44100u);
  EXPECT_EQ(snap.markers, shared.markers);
  // The frame keeps its ring alive when it is swapped out meanwhile.
  const RingStorage* held = snap.ring.get();
  // snap.ring owns its storage, so replacing the shared ring leaves the snapshot on the old ring
  // of generation 5.
  shared.ring.store(ring_new(2, 4096, 6));
  EXPECT_EQ(snap.ring.get(), held);
  EXPECT_EQ(snap.ring->generation(), 5u);

  shared.write_position.store(100);
  shared.audition_position.store(42);
  // A packed value of 0 means numerator 0, which the validity rule rejects.
  shared.time_signature.store(0);
  snap = take_frame_snapshot(shared);
  EXPECT_EQ(snap.held_start, 0u);
  EXPECT_TRUE(snap.audition_valid);
  EXPECT_EQ(snap.audition_position, 42u);
  EXPECT_FALSE(snap.musical_valid);
}

// Sets only the held start and write position, leaving every other field at its default, for the
// clamping and redraw tests.
FrameSnapshot held(std::uint64_t held_start, std::uint64_t write_position) {
  FrameSnapshot snap;
  snap.held_start = held_start;
  snap.write_position = write_position;
  return snap;
}

TEST(ClampSelections, SourceSelectionFollowsTheHeldRange) {
  EditorState state;
  state.source_selection = SourceRange{100, 900};
  state.marker = 50;
  // The held range is 300 to 800, so the selection 100..900 is cut to 300..800 and the marker at
  // 50 moves up to 300.
  clamp_selections(state, held(300, 800));
  EXPECT_EQ(state.source_selection, (SourceRange{300, 800}));
  EXPECT_EQ(state.marker, 300u);  // without a clip the marker stays inside the selection
  // 800..1800 shares no frame with 300..800, so the selection is dropped and the marker goes with
  // it.
  clamp_selections(state, held(800, 1800));
  EXPECT_FALSE(state.source_selection.has_value());
  EXPECT_FALSE(state.marker.has_value());
}

TEST(ClampSelections, EditSelectionAndMarkerFollowTheClip) {
  EditorState state;
  state.clip = std::make_shared<ClipBuffer>(testing::ramp_clip(1000));
  state.edit_selection = FrameRange{200, 1500};
  state.marker = 4000;
  // held(0, 0) leaves no source audio, so only the clip's 1000 frames bound the selection end and
  // the marker.
  clamp_selections(state, held(0, 0));
  EXPECT_EQ(state.edit_selection, (FrameRange{200, 1000}));
  EXPECT_EQ(state.marker, 1000u);
  // A selection starting at the clip end clamps to 1000..1000, which is empty and removed.
  state.edit_selection = FrameRange{1000, 1200};
  clamp_selections(state, held(0, 0));
  EXPECT_FALSE(state.edit_selection.has_value());
}

TEST(RedrawDelay, FastWhileAnythingMovesSlowOtherwise) {
  EditorState state;
  FrameSnapshot snap = held(0, 1000);
  // The state remembers the previous call: the first call is fast and an unchanged repeat drops to
  // 250 ms. Pending analysis, or a new write position, audition validity or audition position,
  // gives one fast frame.
  EXPECT_EQ(next_redraw_delay_ms(state, snap, false), 33);   // first frame
  EXPECT_EQ(next_redraw_delay_ms(state, snap, false), 250);  // paused, nothing plays
  EXPECT_EQ(next_redraw_delay_ms(state, snap, true), 33);    // analysis outstanding
  snap.write_position = 1512;
  EXPECT_EQ(next_redraw_delay_ms(state, snap, false), 33);
  EXPECT_EQ(next_redraw_delay_ms(state, snap, false), 250);
  snap.audition_valid = true;
  snap.audition_position = 0;
  EXPECT_EQ(next_redraw_delay_ms(state, snap, false), 33);  // audition starts
  EXPECT_EQ(next_redraw_delay_ms(state, snap, false), 250);
  snap.audition_position = 10;
  EXPECT_EQ(next_redraw_delay_ms(state, snap, false), 33);
}

TEST(PanelLayout, BrowserRunsFullHeightFrom1010Points) {
  EXPECT_FALSE(browser_runs_full_height(1009.0f));
  EXPECT_FALSE(browser_runs_full_height(1009.99f));
  EXPECT_TRUE(browser_runs_full_height(1010.0f));
}

TEST(EditorStateNew, NamesTheProjectFromTheSeed) {
  EXPECT_EQ(project_name_for_seed(0), "Amber-Beacon");
  EXPECT_EQ(project_name_for_seed(0x0f0f), "Velvet-Wave");
  EXPECT_EQ(project_name_for_seed(0x0301), "Brisk-Echo");
  const EditorState state = editor_state_new();
  EXPECT_EQ(state.metadata.key_root, 12);
  EXPECT_EQ(state.metadata.take, 0u);
  EXPECT_NE(state.metadata.project.find('-'), std::string::npos);
  EXPECT_EQ(state.history.max_entries, 32u);
  EXPECT_EQ(state.history.max_bytes, 268435456u);
  EXPECT_EQ(state.overview_frames_per_point, 512.0);
}

TEST(InstallClip, ResetsWhatBelongedToThePreviousClip) {
  EditorState state = editor_state_new();
  state.metadata.take = 3;
  state.metadata.key_root = 4;
  state.metadata.form = 1;
  state.edit_selection = FrameRange{1, 2};
  state.marker = 5;
  state.preview_range = SourceRange{0, 10};
  state.audition_start = 7;
  state.library_path = "/tmp/x.wav";
  state.grid.manual_bpm = 90.0;
  state.grid.tempo_source = TempoSource::Manual;
  state.fit_clip_view = false;
  state.source_selection = SourceRange{5, 50};
  install_clip(state, testing::ramp_clip(300));
  ASSERT_TRUE(state.clip);
  EXPECT_EQ(state.clip->frames, 300u);
  EXPECT_EQ(state.clip_waveform.frames, 300u);
  // The new clip counts as the next take, 3 to 4, and the key root and form go back to 12 and 0.
  EXPECT_EQ(state.metadata.take, 4u);
  EXPECT_EQ(state.metadata.key_root, 12);
  EXPECT_EQ(state.metadata.form, 0);
  EXPECT_FALSE(state.edit_selection || state.marker || state.preview_range ||
               state.audition_start || state.library_path);
  EXPECT_EQ(state.grid, ClipGrid{});
  EXPECT_TRUE(state.fit_clip_view);
  EXPECT_EQ(state.source_selection, (SourceRange{5, 50}));  // the overview keeps its selection
  // At the uint32 maximum the take stays put instead of wrapping to 0.
  state.metadata.take = std::numeric_limits<std::uint32_t>::max();
  install_clip(state, testing::ramp_clip(10));
  EXPECT_EQ(state.metadata.take, std::numeric_limits<std::uint32_t>::max());
}

TEST(EditorSessionRestore, BringsBackTheWorkButNotTheHistoryOrView) {
  EditorState first = editor_state_new();
  install_clip(first, testing::ramp_clip(500));
  first.source_selection = SourceRange{10, 20};
  first.edit_selection = FrameRange{30, 40};
  first.marker = 35;
  first.metadata.project = "Quiet-Orbit";
  first.grid.manual_bpm = 97.0;
  first.clip_view_start = 123.0;
  first.color_by_energy = true;
  // The error status is set before the session is taken, to show the restore writes its own
  // non-error status.
  set_status_error(first, "save failed: x");
  const EditorSession session = session_from_state(first);

  EditorState second = editor_state_new();
  restore_session(second, session);
  // Both states point at one ClipBuffer until make_clip_unique below gives the second its own
  // equal copy.
  EXPECT_EQ(second.clip, first.clip);  // shared, not copied
  EXPECT_EQ(second.source_selection, first.source_selection);
  EXPECT_EQ(second.edit_selection, first.edit_selection);
  EXPECT_EQ(second.marker, first.marker);
  EXPECT_EQ(second.metadata, first.metadata);
  EXPECT_EQ(second.grid.manual_bpm, 97.0);
  EXPECT_EQ(second.clip_waveform.frames, 500u);
  // View offset and energy colouring return to defaults while clip, selections, metadata and grid
  // come back.
  EXPECT_EQ(second.clip_view_start, 0.0);
  EXPECT_FALSE(second.color_by_energy);
  EXPECT_EQ(second.status, "editor clip restored");
  EXPECT_FALSE(second.status_is_error);

  EditorState third = editor_state_new();
  restore_session(third, EditorSession{});
  // An empty session reports a different status than one holding a clip.
  EXPECT_EQ(third.status, "editor session restored");

  // An edit after the restore works on a private copy.
  make_clip_unique(second);
  EXPECT_NE(second.clip, first.clip);
  EXPECT_EQ(*second.clip, *first.clip);
}

}  // namespace
}  // namespace quorvane

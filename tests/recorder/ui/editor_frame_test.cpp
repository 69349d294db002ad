// The editor frame in a real GUI context without a GPU: shortcuts, the snapshot's effects on the
// selections, the redraw schedule, the spectral request and the session hand-over.
#include "src/ui/editor_frame.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>

#include "kovra-core/src/task_channel.hpp"
#include "src/dsp/clipboard.hpp"
#include "src/dsp/recorder.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"
#include "tests/support/wav_files.hpp"

namespace quorvane {
namespace {

using kovra::gui::GuiKey;

class EditorFrame : public ::testing::Test, public testing::EditorRig {
 protected:
  void frame() {
    gui.frame([&] { editor_update(state, context); });
  }
  void run() {
    gui.run_until_idle([&] { editor_update(state, context); });
  }
  void record(std::uint64_t from, std::uint64_t to, float level) {
    testing::record_half_rate_tone(shared, from, to, level);
  }

  // A loaded clip with two silence edits in its history.
  void load_clip_with_two_edits() {
    install_clip(state, testing::ramp_clip(1000));
    for (const FrameRange range : {FrameRange{0, 10}, FrameRange{20, 30}}) {
      auto entry = build_sample_swap_entry(EditKind::Silence, *state.clip, range, std::nullopt);
      ASSERT_TRUE(entry);
      ASSERT_TRUE(silence_frames(*state.clip, range.start, range.end));
      ASSERT_TRUE(push_history_entry(state.history, std::move(*entry), *state.clip));
    }
  }
};

TEST_F(EditorFrame, ShortcutPrecedence) {
  enum Keys { CtrlZ, CtrlShiftZ, CtrlY };
  const struct {
    const char* what;
    int undos_before;  // undo steps taken before the key (of two edits)
    Keys keys;
    const char* status;  // "" = nothing happened
    std::size_t undo_after;
  } cases[] = {
      {"ctrl+shift+z with nothing to redo undoes", 0, CtrlShiftZ, "undid silence", 1},
      {"ctrl+shift+z redoes when it can", 1, CtrlShiftZ, "redid silence", 2},
      {"ctrl+y redoes", 1, CtrlY, "redid silence", 2},
      {"ctrl+z undoes", 1, CtrlZ, "undid silence", 0},
      {"ctrl+z with nothing to undo does nothing", 2, CtrlZ, "", 0},
      {"ctrl+y with nothing to redo does nothing", 0, CtrlY, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state = open_editor_state(params);
    load_clip_with_two_edits();
    for (int i = 0; i < c.undos_before; ++i) {
      ASSERT_EQ(undo_edit(state.history, *state.clip).status, HistoryStatus::Applied);
    }
    set_status(state, "");
    gui.modifiers = {};
    gui.modifiers.ctrl = gui.modifiers.command = true;
    gui.modifiers.shift = c.keys == CtrlShiftZ;
    gui.tap(c.keys == CtrlY ? GuiKey::Y : GuiKey::Z);
    run();
    gui.modifiers = {};
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.history.undo.size(), c.undo_after);
  }
}

TEST_F(EditorFrame, ShortcutsNeedAClipAndAKeyboardNoTextFieldHolds) {
  load_clip_with_two_edits();
  char text[32] = "";
  bool focused = false;
  const auto with_field = [&] {
    focused = text_field_has_focus();
    editor_update(state, context);
    ImGui::SetNextWindowPos(ImVec2(300, 300));
    ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::InputText("##name", text, sizeof text);
    ImGui::End();
  };
  gui.frames(3, with_field);  // a new window takes a frame to size itself
  const auto field = gui.item("##name");
  ASSERT_TRUE(field);
  gui.click(field->rect.GetCenter().x, field->rect.GetCenter().y);
  gui.run_until_idle(with_field);
  ASSERT_TRUE(focused);
  gui.modifiers.ctrl = gui.modifiers.command = true;
  gui.tap(GuiKey::Z);
  gui.run_until_idle(with_field);
  EXPECT_EQ(state.history.undo.size(), 2u);

  // Without a clip the history is not touched either.
  EditorState empty = open_editor_state(params);
  empty.history = std::move(state.history);
  gui.tap(GuiKey::Z);
  gui.run_until_idle([&] { editor_update(empty, context); });
  EXPECT_EQ(empty.history.undo.size(), 2u);
  EXPECT_EQ(empty.status, "");
}

TEST_F(EditorFrame, SelectionsFollowAudioAgingOutOfTheRing) {
  const std::uint64_t capacity = shared.ring.load()->capacity();
  state.source_selection = SourceRange{0, 100};
  state.marker = 10;
  shared.write_position.store(capacity + 50);
  frame();
  EXPECT_EQ(state.source_selection, (SourceRange{50, 100}));
  EXPECT_EQ(state.marker, 50u);
  shared.write_position.store(capacity + 200);
  frame();
  EXPECT_FALSE(state.source_selection);
  EXPECT_FALSE(state.marker);
}

TEST_F(EditorFrame, RedrawsEvery33MsWhileRecordingAnd250MsWhenStill) {
  shared.audition_position.store(-1);
  shared.write_position.store(1000);
  frame();
  EXPECT_EQ(state.redraw_after_ms, 33);
  frame();
  EXPECT_EQ(state.redraw_after_ms, 250);  // paused: nothing moves
  shared.write_position.store(1128);
  frame();
  EXPECT_EQ(state.redraw_after_ms, 33);
  shared.audition_position.store(0);
  frame();
  EXPECT_EQ(state.redraw_after_ms, 33);  // audition started
  frame();
  EXPECT_EQ(state.redraw_after_ms, 250);
}

// A 20-second ring: a pixel of the overview is over a thousand frames.
void use_long_ring(RecorderShared& shared) {
  shared.ring.store(ring_new(2, 20 * 48000, shared.ring.load()->generation() + 1));
}

TEST_F(EditorFrame, BetweenFramesOnlyAPixelOfScrollOrANewLevelAsksForAFrame) {
  use_long_ring(shared);
  const std::uint64_t capacity = shared.ring.load()->capacity();
  shared.sample_rate.store(48000);
  shared.audition_position.store(-1);
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    gui.set_scale(scale);
    // A full ring, 0.6 s past a ruler label's turn: the labels stay as they are for a while.
    const std::uint64_t start = (capacity / 48000 + 3) * 48000 + 28800;
    shared.write_position.store(start);
    *host.meter = 0.25f;
    frame();
    const auto pixel = static_cast<std::uint64_t>(
        std::ceil(state.overview_frames_per_point / static_cast<double>(scale)));
    ASSERT_GT(pixel, 100u);
    shared.write_position.store(start + pixel - 1);
    const auto again = editor_recheck(state, context, gui.time());
    ASSERT_TRUE(again) << "less than a pixel: no frame";
    EXPECT_GT(*again, 0.0);
    EXPECT_LE(*again, 0.033);
    shared.write_position.store(start + pixel);
    EXPECT_FALSE(editor_recheck(state, context, gui.time())) << "a pixel: a frame";
    frame();
    EXPECT_TRUE(editor_recheck(state, context, gui.time())) << "drawn: nothing new";
    *host.meter = 0.5f;
    EXPECT_FALSE(editor_recheck(state, context, gui.time())) << "the level reads otherwise";
    frame();
    EXPECT_TRUE(gui.drew_text("IN -6.0 dB"));
    shared.paused.store(true);
    EXPECT_FALSE(editor_recheck(state, context, gui.time())) << "REC turns into HELD";
    shared.paused.store(false);
  }
}

TEST_F(EditorFrame, NewAudioBeyondTheDrawnEdgeColumnAsksForAFrameBeforeItScrolls) {
  use_long_ring(shared);
  const std::uint64_t capacity = shared.ring.load()->capacity();
  shared.sample_rate.store(48000);
  const std::uint64_t start = (capacity / 48000 + 3) * 48000 + 28800;
  record(start - 20000, start, 0.5f);
  frame();
  record(start, start + 50, 0.25f);
  EXPECT_TRUE(editor_recheck(state, context, gui.time())) << "within the column: no frame";
  record(start + 50, start + 60, 0.9f);
  EXPECT_FALSE(editor_recheck(state, context, gui.time())) << "a louder peak shows at once";
}

// While the ring fills, the live overview's scale grows with every frame recorded; it is drawn
// again at once when a frame drawn now would show louder fresh audio or another ruler, and where
// audio already drawn only moves with the scale or fresh audio is quieter, 0.15 s after the last
// frame.
TEST_F(EditorFrame, AGrowingOverviewAsksForAFrameOnlyWhenItWouldLookDifferent) {
  const struct {
    const char* what;
    std::uint64_t drawn;  // recorded when the frame is drawn
    std::uint64_t now;    // recorded when the recorder is looked at again
    float level;          // of the audio recorded in between
    bool loud_second;     // the recording is louder from 5 s to 6 s
    std::optional<SourceRange> selection;
    bool frame;
  } cases[] = {
      // 15.6 s: ruler ticks every 2 s, labels in whole seconds turn at 16.5 s.
      {"a tenth of a second of the same tone", 748800, 753600, 0.5f, false, {}, false},
      {"up to the tick at 16 s", 748800, 767999, 0.5f, false, {}, false},
      {"the tick at 16 s comes in", 748800, 768000, 0.5f, false, {}, true},
      {"louder audio shows at once", 748800, 748900, 0.9f, false, {}, true},
      {"quieter audio waits", 748800, 753600, 0.2f, false, {}, false},
      {"quieter audio has waited for 0.15 s", 748800, 756000, 0.2f, false, {}, true},
      {"a louder second's edges move", 748800, 753600, 0.5f, true, {}, false},
      {"a louder second's edges have moved for 0.15 s", 748800, 756000, 0.5f, true, {}, true},
      {"a selection's edges move", 748800, 753600, 0.5f, false, SourceRange{96000, 192000}, false},
      {"a selection's edges have moved for 0.15 s", 748800, 756000, 0.5f, false,
       SourceRange{96000, 192000}, true},
      // Around 10.97 s the ruler's step grows from 1 s to 2 s.
      {"just before the ruler's step grows", 526000, 526600, 0.5f, false, {}, false},
      {"the ruler's step grows", 526000, 526700, 0.5f, false, {}, true},
  };
  shared.sample_rate.store(48000);
  shared.audition_position.store(-1);
  *host.meter = 0.25f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_long_ring(shared);
    ASSERT_LT(c.now, shared.ring.load()->capacity());
    state = open_editor_state(params);
    state.source_selection = c.selection;
    record(0, c.drawn, 0.5f);
    if (c.loud_second) record(240000, 288000, 0.9f);
    shared.write_position.store(c.drawn);
    frame();
    ASSERT_TRUE(state.drawn.growing);
    ASSERT_FLOAT_EQ(state.drawn.growing->view.width(), 790.0f) << "the cases assume it";
    record(c.drawn, c.now, c.level);
    EXPECT_EQ(!editor_recheck(state, context, gui.time()), c.frame);
  }
}

TEST_F(EditorFrame, AFileAppearingInTheExportFolderAsksForAFrameWithinASecond) {
  testing::TempFolder folder;
  testing::ScopedEnv export_dir{"QUORVANE_RECORDER_EXPORT_DIR", folder.path().string()};
  frame();
  const double t = gui.time();
  EXPECT_TRUE(editor_recheck(state, context, t));
  testing::write_test_wav(folder.path() / "Amber-Beacon_007.wav", 100);
  EXPECT_TRUE(editor_recheck(state, context, t + 0.5)) << "the folder is looked at once a second";
  EXPECT_FALSE(editor_recheck(state, context, t + 1.1));
  frame();
  EXPECT_TRUE(gui.drew_text_containing("Amber-Beacon"));
  EXPECT_TRUE(editor_recheck(state, context, gui.time() + 2.0)) << "listed: nothing new";
}

TEST_F(EditorFrame, ColourRequestsAnalysisOnlyOnceAWholeFftIsRecorded) {
  std::atomic<int> requests{0};
  auto channel = kovra::TaskChannelHandle<SpectralRequest>::create(
      [&](SpectralRequest) { requests.fetch_add(1); }, true);
  context.extra = std::make_shared<const kovra::TaskChannelList>(kovra::TaskChannelList{channel});
  state.color_by_energy = true;
  shared.sample_rate.store(48000);
  shared.write_position.store(2047);
  frame();
  frame();
  EXPECT_EQ(state.redraw_after_ms, 250);
  shared.write_position.store(4096);
  frame();
  EXPECT_TRUE(kovra::test::eventually([&] { return requests.load() >= 1; }));
  frame();
  EXPECT_EQ(state.redraw_after_ms, 33);  // analysis outstanding keeps frames coming
  // Without COLOR nothing is asked for. Every posted request holds a count on the job scope
  // until its run ends, so a zero count means no earlier request is still on its way.
  state.color_by_energy = false;
  const auto settled = [&] { return shared.job_scope->pending() == 0; };
  ASSERT_TRUE(kovra::test::eventually(settled));
  const int before = requests.load();
  frame();
  frame();
  EXPECT_EQ(state.redraw_after_ms, 250);
  ASSERT_TRUE(kovra::test::eventually(settled));
  EXPECT_EQ(requests.load(), before);
}

TEST_F(EditorFrame, ClosingAndReopeningKeepsTheWorkAndSaysSo) {
  editor_on_open(state, context);
  install_clip(state, testing::ramp_clip(4800));
  state.source_selection = SourceRange{0, 10};
  state.edit_selection = FrameRange{100, 200};
  state.marker = 150;
  state.metadata.project = "Quiet-Orbit";
  ASSERT_TRUE(push_history_entry(
      state.history, *build_sample_swap_entry(EditKind::Silence, *state.clip, {0, 5}, std::nullopt),
      *state.clip));
  shared.write_position.store(1000);
  editor_on_close(state);

  EditorState reopened = open_editor_state(params);
  editor_on_open(reopened, context);
  gui.frame([&] { editor_update(reopened, context); });
  EXPECT_EQ(reopened.clip, state.clip);
  EXPECT_EQ(reopened.source_selection, (SourceRange{0, 10}));
  EXPECT_EQ(reopened.edit_selection, (FrameRange{100, 200}));
  EXPECT_EQ(reopened.marker, 150u);
  EXPECT_EQ(reopened.metadata.project, "Quiet-Orbit");
  EXPECT_TRUE(reopened.history.undo.empty());
  EXPECT_TRUE(gui.drew_text("editor clip restored"));

  // The session was consumed: a third editor starts fresh, and a session nobody took is
  // dropped when an editor opens.
  EXPECT_EQ(open_editor_state(params).status, "");
  editor_on_close(reopened);
  editor_on_open(reopened, context);
  EXPECT_EQ(open_editor_state(params).status, "");
}

TEST_F(EditorFrame, WithoutAClipTheSessionSaysSessionRestored) {
  state.source_selection = SourceRange{0, 10};
  shared.write_position.store(100);
  editor_on_close(state);
  EditorState reopened = open_editor_state(params);
  EXPECT_FALSE(reopened.clip);
  EXPECT_EQ(reopened.status, "editor session restored");
}

}  // namespace
}  // namespace quorvane

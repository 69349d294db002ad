// The source overview in a real GUI context without a GPU, over a real recorder that recorded a
// tone while the host transport played at 120 BPM in 4/4 (a bar every 96000 frames, a beat every
// 24000): scripted pointer input, one step per frame, on the harness's clock.
#include "src/ui/panels/overview.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "src/plugin.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/panels/panel_layout.hpp"
#include "tests/recorder/recorder_fixture.hpp"
#include "tests/support/drag_out_status.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using kovra::gui::GuiKey;
using kovra::gui::testing::GuiHarness;
using Hold = OverviewHold::Tag;
using Drag = SelectionDragKind;

constexpr std::uint64_t kBar = 96000;
constexpr std::uint64_t kBeat = 24000;

// Each test starts from a prepared plugin whose live view fits the whole recording, with one frame
// already drawn. The left, right, top and bottom fields bound, in points, where the tests steer
// the pointer.
class Overview : public ::testing::Test {
 protected:
  void SetUp() override {
    // The strip comes from the same layout the editor uses for a 1040×600 window, so these
    // positions hit the drawn overview.
    const PanelRect inner = inner_rect(panel_layout(1040, 600).overview, kOverviewMargins);
    left = inner.left + 5.0f;
    right = inner.right - 5.0f;
    top = inner.top + 5.0f;
    bottom = inner.top + kOverviewStripHeight - 21.0f;
    // 1200 frames per point in the live view, so whole points fall on whole frames.
    record(static_cast<std::uint64_t>(right - left) * 1200);
    // The frame lets the live view fit the recording before any test acts on it.
    frame();
  }

  void record(std::uint64_t frames) {
    // Chunks of at most 4000 frames stay under the 4096-frame block size prepared here.
    EXPECT_TRUE(plugin_prepare(*plugin, 48000.0, 4096).ok());
    driver.transport.playing = true;
    for (std::uint64_t done = 0; done < frames;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(4000, frames - done));
      test::ChunkIo io(2, 2, n);
      for (std::size_t i = 0; i < n; ++i) {
        // Both inputs carry the same half-scale sine, stepping 0.05 radians per frame, which gives
        // a period of about 126 frames.
        io.in[0][i] = io.in[1][i] = 0.5f * std::sin(0.05f * static_cast<float>(done + i));
      }
      // The transport is derived from the frame count. At done = 120000, position_beats is 5.0 and
      // bar_start_beats rounds down to a multiple of 4, giving 4.0.
      driver.transport.position_samples = static_cast<std::int64_t>(done);
      driver.transport.position_seconds = static_cast<double>(done) / 48000.0;
      driver.transport.position_beats = static_cast<double>(done) / static_cast<double>(kBeat);
      driver.transport.bar_start_beats = std::floor(driver.transport.position_beats / 4.0) * 4.0;
      driver.process(*plugin, io);
      done += n;
    }
  }

  void frame() {
    gui.frame([&] { editor_update(state, context); });
  }
  void frames_for(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60.0) frame();
  }
  // Each pointer move draws a frame, so the editor sees the new position before the next action.
  void step(float x, float y) {
    gui.move_to(x, y);
    frame();
  }
  void press_at(float x, float y) {
    gui.move_to(x, y);
    gui.press();
    frame();
  }
  // Two frames follow the release before the test checks state.
  void release() {
    gui.release();
    frame();
    frame();
  }
  void leave() { step(left + 100.0f, 590.0f); }
  // Pointer away until the view has glided back (and no press can pair into a double click).
  void back_to_live() {
    leave();
    // 0.6 seconds at 60 frames per second is 36 frames.
    frames_for(0.6);
  }

  // x = left + (frame − start) / frames per point. At start 0 and 1200 per point, frame 24000
  // lands at left + 20. This helper and frame_at read the view the editor set last, so results
  // change after a zoom.
  float x_of(std::uint64_t frame) const {
    return left + static_cast<float>((static_cast<double>(frame) - state.overview_start) /
                                     state.overview_frames_per_point);
  }
  // Inverse of x_of, rounded to the nearest frame.
  std::uint64_t frame_at(float x) const {
    return static_cast<std::uint64_t>(std::llround(
        static_cast<double>(x - left) * state.overview_frames_per_point + state.overview_start));
  }
  float mid() const { return (top + bottom) * 0.5f; }

  // Exports go to a fresh temporary folder, so a drag-out test can count the files written there.
  testing::TempFolder folder;
  testing::ScopedEnv export_dir{"QUORVANE_RECORDER_EXPORT_DIR", folder.path().string()};
  // Declaration order matters: host and state read plugin->params, so the plugin is built first.
  std::unique_ptr<RecorderPlugin> plugin = plugin_new();
  test::Host driver;
  testing::RecordingHost host{plugin->params};
  kovra::EditorContext context = host.context();
  GuiHarness gui;
  EditorState state = open_editor_state(plugin->params);
  float left = 0, right = 0, top = 0, bottom = 0;
};

// With the pointer away the view is live. Hovering the strip at left + 300 holds it, and the label
// says so.
TEST_F(Overview, LiveViewFitsTheHeldRecordingAndShowsTheLabels) {
  EXPECT_EQ(state.overview_hold.tag, Hold::Live);
  EXPECT_EQ(state.overview_start, 0.0);
  EXPECT_EQ(state.overview_frames_per_point, 1200.0);
  EXPECT_TRUE(gui.drew_text("SOURCE"));
  EXPECT_TRUE(gui.drew_text("drag select · Ctrl free · MMB pan · wheel zoom"));
  EXPECT_TRUE(gui.drew_text("EDIT SELECTION  ↓"));
  step(left + 300, mid());
  EXPECT_EQ(state.overview_hold.tag, Hold::Held);
  EXPECT_TRUE(gui.drew_text("SOURCE · VIEW HOLD"));
}

TEST_F(Overview, PressEquallyFarFromBothEdgesMovesTheStartEdge) {
  gui.modifiers.ctrl = true;  // no snapping: the frames stay where the pointer puts them
  // The selection spans left + 300 to left + 310. A press at 305 is 5 points from each edge and
  // takes the start edge, while 306 is nearer the end and takes the end edge.
  for (const auto& [press, kind] : {std::pair{305.0f, Drag::StartEdge}, {306.0f, Drag::EndEdge}}) {
    SCOPED_TRACE(press);
    back_to_live();
    const SourceRange original{frame_at(left + 300), frame_at(left + 310)};
    state.source_selection = original;
    press_at(left + press, mid());
    step(left + press - 7.0f, mid());
    EXPECT_EQ(state.selection_drag.kind, kind);
    frames_for(0.2);  // the zoom settles
    // Dragging to left + 100 moves the start edge before the old start. The end edge cannot follow
    // past the start.
    step(left + 100, mid());
    release();
    ASSERT_TRUE(state.source_selection);
    if (kind == Drag::StartEdge) {
      EXPECT_EQ(state.source_selection->end, original.end);
      EXPECT_LT(state.source_selection->start, original.start);
    } else {
      EXPECT_EQ(state.source_selection->start, original.start);
      EXPECT_EQ(state.source_selection->end, original.start + 1)
          << "the end edge never passes the start";
    }
    EXPECT_EQ(state.selection_drag.kind, Drag::Idle);
  }
}

// Pointer positions reach the GUI in whole points, so 10 is the nearest distance past 9.
TEST_F(Overview, DragInsideTheSelectionDragsOutOnlyBeyondNinePoints) {
  // 9 is the largest distance that stays a press, and 10 the smallest that drags out.
  for (const float distance : {9.0f, 10.0f}) {
    SCOPED_TRACE(distance);
    back_to_live();
    set_status(state, "");
    const SourceRange selection{frame_at(left + 200), frame_at(left + 400)};
    state.source_selection = selection;
    press_at(left + 300, mid());
    step(left + 304, mid());
    step(left + 300 + distance, mid());
    release();
    EXPECT_EQ(state.source_selection, selection);
    EXPECT_EQ(state.overview_frames_per_point, 1200.0) << "no zoom on the selection body";
    // A drag-out writes exactly one file and sets the status derived from that file's path. A
    // shorter move writes nothing and leaves the status empty.
    if (distance > 9.0f) {
      ASSERT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
      EXPECT_EQ(state.status,
                testing::drag_out_status(fs::directory_iterator(folder.path())->path()));
    } else {
      EXPECT_EQ(state.status, "");
      EXPECT_TRUE(fs::is_empty(folder.path()));
    }
  }
}

TEST_F(Overview, ClicksAndDragsThatEndWhereTheyStartedLeaveNoSelection) {
  // Released in place: a click, not a selection.
  press_at(left + 300, mid());
  release();
  EXPECT_FALSE(state.source_selection);

  // Out and back to a beat: the new range ends empty.
  const float beat_x = x_of(10 * kBeat);
  press_at(beat_x, mid());
  step(beat_x + 30, mid());
  EXPECT_EQ(state.selection_drag.kind, Drag::NewRange);
  frames_for(0.2);
  // The drag has zoomed, so the beat's x is taken again from the new view.
  step(x_of(10 * kBeat), mid());
  release();
  EXPECT_FALSE(state.source_selection);

  // A click outside a selection clears it; inside keeps it.
  state.source_selection = SourceRange{frame_at(left + 200), frame_at(left + 400)};
  press_at(left + 300, mid());
  release();
  EXPECT_TRUE(state.source_selection);
  press_at(left + 500, mid());
  release();
  EXPECT_FALSE(state.source_selection);
}

TEST_F(Overview, WheelZoomStaysWhereTheUserLeftItWhileADragZoomGlidesBackToLive) {
  const float x = left + 385;
  step(x, mid());
  // Zooming from 1200 to 1000 frames per point around x keeps the frame under the pointer,
  // 385·1200 = 462000, in place.
  gui.wheel(0, 50);
  frame();
  EXPECT_EQ(state.overview_hold.tag, Hold::Held);
  EXPECT_FALSE(state.overview_hold.resume_live);
  EXPECT_NEAR(state.overview_frames_per_point, 1000.0, 1e-9);
  EXPECT_NEAR(static_cast<double>(frame_at(x)), 385.0 * 1200.0, 1.0)
      << "the frame under the pointer stays";
  leave();
  EXPECT_EQ(state.overview_hold.tag, Hold::Returning);
  frames_for(0.6);
  EXPECT_EQ(state.overview_hold.tag, Hold::Live);
  EXPECT_FALSE(state.overview_follow_live);
  EXPECT_NEAR(state.overview_frames_per_point, 1000.0, 1e-6);
  // The start is 462000 − 385·1000 = 77000. It stays there after the return to live because
  // follow_live is off.
  EXPECT_NEAR(state.overview_start, 77000.0, 1e-3);

  // RESET, then a selection drag: zooms to ten seconds across, then back to the live view.
  step(right - 77, top + 8);
  gui.click(right - 77, top + 8);
  gui.run_until_idle([&] { editor_update(state, context); });
  press_at(left + 400, mid());
  step(left + 420, mid());
  EXPECT_EQ(state.overview_hold.tag, Hold::ZoomingIn);
  frames_for(0.2);
  EXPECT_EQ(state.overview_hold.tag, Hold::Zoomed);
  // Ten seconds is 480000 frames, spread over the strip's width in points.
  EXPECT_NEAR(state.overview_frames_per_point, 48000.0 * 10.0 / static_cast<double>(right - left),
              1e-6);
  EXPECT_TRUE(gui.drew_text("SOURCE · VIEW HOLD"));
  release();
  leave();
  frames_for(0.6);
  EXPECT_EQ(state.overview_hold.tag, Hold::Live);
  EXPECT_TRUE(state.overview_follow_live);
  // With follow_live back on, the live view fits the whole recording again: 1200 frames per point
  // from frame 0.
  EXPECT_EQ(state.overview_frames_per_point, 1200.0);
  EXPECT_EQ(state.overview_start, 0.0);
}

TEST_F(Overview, TheToolbarSwallowsWheelClicksAndDrags) {
  // The colour toggle sits 27 points in from the right edge, and RESET 77.
  const float reset_x = right - 77;
  const float color_x = right - 27;
  const float y = top + 8;
  step(reset_x, y);
  const double fpp = state.overview_frames_per_point;
  gui.wheel(0, 100);
  frame();
  EXPECT_EQ(state.overview_frames_per_point, fpp);

  // A press on the toggle that then moves away makes no selection, no zoom and no toggle.
  press_at(color_x, y);
  step(color_x - 40, y);
  step(color_x - 80, y + 20);
  release();
  EXPECT_FALSE(state.source_selection);
  EXPECT_EQ(state.overview_frames_per_point, fpp);
  EXPECT_FALSE(state.color_by_energy) << "a drag is no click";

  gui.click(color_x, y);
  gui.run_until_idle([&] { editor_update(state, context); });
  EXPECT_TRUE(state.color_by_energy);

  // RESET drops the selection and holds the view with resume_live set.
  state.source_selection = SourceRange{1000, 2000};
  gui.click(reset_x, y);
  gui.run_until_idle([&] { editor_update(state, context); });
  EXPECT_FALSE(state.source_selection);
  EXPECT_EQ(state.overview_hold.tag, Hold::Held);
  EXPECT_TRUE(state.overview_hold.resume_live);
}

TEST_F(Overview, SnappedEndsLandOnBarLinesUnlessCtrlIsHeld) {
  for (const bool ctrl : {false, true}) {
    SCOPED_TRACE(ctrl);
    state.source_selection.reset();
    back_to_live();
    gui.modifiers.ctrl = ctrl;
    // The start lies 2 points past bar 1. The end, below, lies 3 points before bar 3 and is
    // floored to a whole point, the only positions the GUI delivers.
    const float start_x = x_of(kBar) + 2.0f;
    const std::uint64_t raw_start = frame_at(start_x);
    press_at(start_x, mid());
    step(start_x + 20, mid());
    // Wait for the zoom the drag starts, so end_x is computed in the zoomed view.
    frames_for(0.2);
    const float end_x = std::floor(x_of(3 * kBar) - 3.0f);
    step(end_x, mid());
    const std::uint64_t raw_end = frame_at(end_x);
    release();
    gui.modifiers.ctrl = false;
    ASSERT_TRUE(state.source_selection);
    if (!ctrl) {
      // Without Ctrl both ends snap to bar lines, 96000 and 288000. That is 192000 frames, 4.0
      // seconds at 48000.
      EXPECT_EQ(state.source_selection, (SourceRange{kBar, 3 * kBar}));
      EXPECT_TRUE(gui.drew_text("2 BARS · 0:04.0"));
    } else {
      // With Ctrl the start is the raw frame. The end may differ from frame_at's rounding by one
      // frame.
      EXPECT_EQ(state.source_selection->start, raw_start);
      EXPECT_NEAR(static_cast<double>(state.source_selection->end), static_cast<double>(raw_end),
                  1.0);
    }
  }

  // EDIT SELECTION copies the range into the clip editor; the button then offers a reload.
  state.source_selection = SourceRange{kBar, 3 * kBar};
  frame();
  const auto button = gui.item("EDIT SELECTION  ↓");
  ASSERT_TRUE(button);
  gui.click(button->rect.GetCenter().x, button->rect.GetCenter().y);
  gui.run_until_idle([&] { editor_update(state, context); });
  ASSERT_TRUE(state.clip);
  // The clip copies the 192000 frames between bar 1 and bar 3, starting at bar 1.
  EXPECT_EQ(state.clip->frames, 2 * kBar);
  EXPECT_EQ(state.clip->source_start, kBar);
  EXPECT_EQ(state.status, "editing 0:04.0");
  EXPECT_TRUE(gui.item("RELOAD SOURCE  ↓"));
}

// Without a selection the action reports an error and creates no clip.
TEST_F(Overview, EditSelectionWithoutAudioSaysSo) {
  action_edit_source_selection(state, host.callbacks.get(),
                               take_frame_snapshot(*plugin->params->shared));
  EXPECT_EQ(state.status, "source selection is empty or aged out");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(state.clip);
}

// Bars and beats come from the markers when there are any. Without a valid tempo a partial bar
// prints as a decimal, so 1 bar + 2 beats reads 1.50. With neither bar markers nor tempo only the
// time shows, and a zero rate reads 0:00.0. 360000 / 48000 is 7.5 seconds.
TEST(SelectionBadge, TextsFromBarsBeatsAndTime) {
  MarkerList markers;
  markers.entries.push_back({0, MarkerKind::TransportStart});
  for (std::uint64_t p = 0; p <= 8 * kBar; p += kBeat) {
    markers.entries.push_back({p, p % kBar == 0 ? MarkerKind::Bar : MarkerKind::Beat});
  }
  MarkerList beats_only;
  for (std::uint64_t p = 0; p <= 8 * kBar; p += kBeat)
    beats_only.entries.push_back({p, MarkerKind::Beat});
  FrameSnapshot valid;
  valid.musical_valid = true;
  valid.tempo_bpm = 120.0;
  valid.numerator = 4;
  valid.denominator = 4;
  const FrameSnapshot invalid;
  const MarkerList none;
  const struct {
    std::uint64_t start, end;
    std::uint32_t rate;
    const FrameSnapshot& tempo;
    const MarkerList& markers;
    const char* text;
  } cases[] = {
      {0, kBar, 48000, valid, markers, "1 BAR · 0:02.0"},
      {0, 2 * kBar, 48000, valid, markers, "2 BARS · 0:04.0"},
      {0, kBar + 2 * kBeat, 48000, valid, markers, "1 BAR + 2 BEATS · 0:03.0"},
      {0, kBar, 48000, invalid, markers, "1 BAR · 0:02.0"},
      {0, 3 * kBar, 48000, invalid, markers, "3 BARS · 0:06.0"},
      {0, kBar + 2 * kBeat, 48000, invalid, markers, "1.50 BARS · 0:03.0"},
      {0, 2 * kBeat, 48000, valid, beats_only, "2 BEATS · 0:01.0"},
      {0, 2 * kBeat, 48000, invalid, beats_only, "0:01.0"},
      {0, 360000, 48000, valid, none, "0:07.5"},
      {0, 48000 * 75, 48000, valid, none, "1:15.0"},
      {0, 1000, 0, invalid, none, "0:00.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_selection_length(c.start, c.end, c.rate, c.tempo, c.markers), c.text);
  }
}

// The second argument is clamped: 0.001 rises to 0.02 and 50 falls to 10, which is 1000 / 100. NaN
// takes the low bound, and a zero third argument returns the value unchanged.
TEST(OverviewGeometry, FitAndClampKeepTheViewInsideTheHeldRange) {
  EXPECT_EQ(fit_frames_per_point(1000, 0.001, 100), 0.02);
  EXPECT_EQ(fit_frames_per_point(1000, 50, 100), 10.0);
  EXPECT_EQ(fit_frames_per_point(1000, 5, 0), 5.0);
  EXPECT_EQ(fit_frames_per_point(1000, std::nan(""), 100), 0.02);
  double start = 950;
  // At 2.0 frames per point over 100 points the view spans 200 frames, so the start stops at 1000
  // − 200 = 800. Values below 100, and NaN, take 100.
  clamp_view_start(start, 100, 1000, 2.0, 100);
  EXPECT_EQ(start, 800.0);
  start = 10;
  clamp_view_start(start, 100, 1000, 2.0, 100);
  EXPECT_EQ(start, 100.0);
  start = std::nan("");
  clamp_view_start(start, 100, 1000, 2.0, 100);
  EXPECT_EQ(start, 100.0);
}

}  // namespace
}  // namespace quorvane

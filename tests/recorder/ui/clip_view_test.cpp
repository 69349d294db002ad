// The clip editor view driven by scripted pointer input in a real GUI context: selection drags
// and their limits, double click, controls that never start a selection, preview refits, grid
// snapping and the wheel.
#include "src/ui/panels/clip_view.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "src/ui/panels/clip_rows.hpp"
#include "src/ui/widgets/palette.hpp"
#include "tests/support/clip_view_fixture.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using kovra::gui::PointerButton;

// A 1040 x 600 view: with a clip the waveform is [6, 58] to [1034, 594], 1028 points wide.
constexpr float kLeft = 6.0f;
constexpr float kWidth = 1028.0f;
constexpr float kMiddleY = 300.0f;
constexpr std::size_t kFrames = 102800;  // 100 frames per point when fitted

class ClipView : public ::testing::Test {
 protected:
  void load(std::size_t frames = kFrames) {
    install_clip(h.state, testing::ramp_clip(frames, 1));
    h.frame();
  }
  float x_of(double frame) const {
    return static_cast<float>((frame - h.state.clip_view_start) / h.state.clip_frames_per_point) +
           kLeft;
  }
  std::uint64_t frame_at(float x) const {
    return static_cast<std::uint64_t>(
        static_cast<double>(x - kLeft) * h.state.clip_frames_per_point + h.state.clip_view_start);
  }
  void drag(float x0, float x1) { h.drag(x0, kMiddleY, x1, kMiddleY); }

  testing::ClipViewHarness h;
};

TEST_F(ClipView, FitsTheWholeClipAndShowsTheEditBadge) {
  load();
  EXPECT_DOUBLE_EQ(h.state.clip_view_start, 0.0);
  EXPECT_DOUBLE_EQ(h.state.clip_frames_per_point, 100.0);
  EXPECT_FALSE(h.state.fit_clip_view);
  EXPECT_TRUE(h.gui.drew_text("EDIT"));
  EXPECT_FALSE(h.gui.drew_text("PREVIEW"));
}

TEST_F(ClipView, EdgeDragsKeepAtLeastOneFrameAndStayInsideTheClip) {
  const struct {
    const char* what;
    float from_frame;  // the press lands on this edge
    float to_x;
    FrameRange expected;
  } cases[] = {
      {"start edge past the end", 20000, 900, {29999, 30000}},
      {"end edge before the start", 30000, 40, {20000, 20001}},
      {"end edge past the clip's end", 30000, 1039, {20000, kFrames}},
      {"start edge before the clip's start", 20000, 1, {0, 30000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.gui.advance_time(1.0);  // no double click with the previous case's press
    load();
    h.state.edit_selection = FrameRange{20000, 30000};
    drag(x_of(c.from_frame), c.to_x);
    EXPECT_EQ(h.state.edit_selection, c.expected);
    EXPECT_EQ(h.state.selection_drag.kind, SelectionDragKind::Idle);
  }
}

TEST_F(ClipView, NarrowSelectionTieGrabsTheStartEdge) {
  load();
  h.state.edit_selection = FrameRange{50000, 50400};  // edges 4 points apart
  drag(x_of(50200), 900);                             // exactly between them
  EXPECT_EQ(h.state.edit_selection, (FrameRange{50399, 50400}));
}

TEST_F(ClipView, NewRangeDragSelectsAndAnEmptyOneLeavesNothing) {
  load();
  drag(206, 406);
  EXPECT_EQ(h.state.edit_selection, (FrameRange{20000, 40000}));
  // Out and back to the press point: an empty range is no selection.
  h.gui.move_to(606, kMiddleY);
  h.gui.press();
  h.run();
  for (const float x : {706.0f, 606.0f}) {
    h.gui.move_to(x, kMiddleY);
    h.run();
  }
  h.gui.release();
  h.run();
  EXPECT_FALSE(h.state.edit_selection);
}

TEST_F(ClipView, DoubleClickSelectsAllAndLeavesTheFirstClicksMarker) {
  load();
  h.state.edit_selection = FrameRange{100, 200};
  h.gui.click(406, kMiddleY);
  h.run();
  EXPECT_EQ(h.state.marker, 40000u);
  EXPECT_EQ(h.state.status, "marker at 0:00.8");
  EXPECT_FALSE(h.state.edit_selection) << "a click removes the EDIT selection";
  // The second press, a few points away, is the double click; its release must not move the
  // marker to where it happened.
  h.gui.click(410, kMiddleY);
  h.run();
  EXPECT_EQ(h.state.edit_selection, (FrameRange{0, kFrames}));
  EXPECT_EQ(h.state.marker, 40000u);
}

TEST_F(ClipView, ASecondPressThatDragsIsANewRangeNotADoubleClick) {
  load();
  h.gui.advance_time(1.0);
  h.gui.click(406, kMiddleY);
  h.run();
  EXPECT_FALSE(h.state.edit_selection);
  // Pressed again at once where the click was, then dragged: a new range, not the whole clip
  // (whose body would have been dragged out as a file).
  drag(406, 606);
  EXPECT_EQ(h.state.edit_selection, (FrameRange{40000, 60000}));
  EXPECT_EQ(h.state.selection_drag.kind, SelectionDragKind::Idle);
}

TEST_F(ClipView, PressesOnControlsNeverSelect) {
  load();
  h.state.imported_path = "/tmp/imported.wav";
  // Zoomed in around the middle so the scrollbar shows.
  h.gui.move_to(506, kMiddleY);
  h.gui.wheel(0, 500);
  h.run();
  ASSERT_LT(h.state.clip_frames_per_point, 100.0);
  const double start_before = h.state.clip_view_start;
  // The scrollbar strip ([b - 12, b - 6]) lies over the waveform's bottom edge.
  h.drag(300, 591, 500, 591);
  EXPECT_FALSE(h.state.edit_selection);
  EXPECT_FALSE(h.state.marker);
  EXPECT_GT(h.state.clip_view_start, start_before) << "the strip scrolled the view instead";
  h.gui.click(400, 591);
  h.run();
  EXPECT_FALSE(h.state.marker);
  // "SAVE FILE" keeps its presses, also one dragged down across the waveform.
  const auto button = h.item_starting("SAVE FILE");
  ASSERT_TRUE(button);
  const ImVec2 on_button = button->rect.GetCenter();
  h.drag(on_button.x, on_button.y, 500, kMiddleY);
  EXPECT_FALSE(h.state.edit_selection);
  EXPECT_FALSE(h.state.marker);
  EXPECT_FALSE(h.state.overwrite_dialog_open) << "released away from the button";
  h.gui.click(on_button.x, on_button.y);
  h.run();
  EXPECT_TRUE(h.state.overwrite_dialog_open) << "the click reached the button";
  EXPECT_FALSE(h.state.edit_selection);
  EXPECT_FALSE(h.state.marker);
}

TEST_F(ClipView, WheelZoomsAroundThePointerAndShiftWheelPans) {
  load();
  h.gui.move_to(506, kMiddleY);  // frame 50000
  h.gui.wheel(0, 50);
  h.run();
  EXPECT_NEAR(h.state.clip_frames_per_point, 100.0 / 1.2, 1e-9);
  EXPECT_NEAR(h.state.clip_view_start, 500.0 * (100.0 - 100.0 / 1.2), 1e-6);
  EXPECT_NEAR(h.state.clip_view_start + 500.0 * h.state.clip_frames_per_point, 50000.0, 1e-6);

  const double fpp = h.state.clip_frames_per_point;
  const double start = h.state.clip_view_start;
  h.gui.modifiers.shift = true;
  h.gui.wheel(0, 20);
  h.run();
  h.gui.modifiers.shift = false;
  EXPECT_DOUBLE_EQ(h.state.clip_frames_per_point, fpp);
  EXPECT_NEAR(h.state.clip_view_start, start + fpp * 20 * 0.5, 1e-6);

  h.gui.wheel(0, -5000);  // far beyond the fit-all scale
  h.run();
  EXPECT_DOUBLE_EQ(h.state.clip_frames_per_point, 100.0);
  EXPECT_DOUBLE_EQ(h.state.clip_view_start, 0.0);

  h.gui.wheel(0, 100000);  // far below the finest scale
  h.run();
  EXPECT_DOUBLE_EQ(h.state.clip_frames_per_point, 0.02);
}

TEST_F(ClipView, MiddleButtonPansOnlyWhileZoomedIn) {
  load();
  const auto middle_drag = [&](float x0, float x1) {
    h.gui.move_to(x0, kMiddleY);
    h.gui.press(PointerButton::Middle);
    h.run();
    h.gui.move_to(x1, kMiddleY);
    h.run();
    h.gui.release(PointerButton::Middle);
    h.run();
  };
  middle_drag(506, 406);
  EXPECT_DOUBLE_EQ(h.state.clip_view_start, 0.0) << "the whole clip is in view";
  EXPECT_FALSE(h.state.edit_selection);
  EXPECT_FALSE(h.state.marker);

  h.gui.move_to(506, kMiddleY);
  h.gui.wheel(0, 100);
  h.run();
  const double start = h.state.clip_view_start;
  const double fpp = h.state.clip_frames_per_point;
  middle_drag(506, 406);  // 100 points to the left: later frames come into view
  EXPECT_NEAR(h.state.clip_view_start, start + 100 * fpp, 1e-6);
  EXPECT_FALSE(h.state.edit_selection);
}

TEST_F(ClipView, DraggingASelectionBodyBeyondNinePointsHandsOverToTheDragOut) {
  load();
  h.state.edit_selection = FrameRange{20000, 60000};
  h.gui.move_to(406, kMiddleY);
  h.gui.press();
  h.run();
  h.gui.move_to(414, kMiddleY);  // past the drag threshold, within 9 points
  h.run();
  EXPECT_EQ(h.state.selection_drag.kind, SelectionDragKind::EditDragOutCandidate);
  h.gui.move_to(416, kMiddleY);  // 10 points from the press
  h.run();
  EXPECT_EQ(h.state.selection_drag.kind, SelectionDragKind::Idle);
  h.gui.release();
  h.run();
  EXPECT_EQ(h.state.edit_selection, (FrameRange{20000, 60000})) << "the selection stays";
}

TEST_F(ClipView, WheelOutsideTheWaveformDoesNothing) {
  load();
  h.gui.move_to(506, 20);  // the grid row
  h.gui.wheel(0, 50);
  h.run();
  EXPECT_DOUBLE_EQ(h.state.clip_frames_per_point, 100.0);
}

TEST_F(ClipView, SnapsToTheVisibleGridButNeverAtTheRangeEnds) {
  // 120 BPM 4/4 at 48 kHz: sixteenth lines every 6000 frames; the clip ends 300 frames (about
  // 3 points) after the line at 96000.
  constexpr std::size_t frames = 96300;
  load(frames);
  h.state.grid.tempo_source = TempoSource::Manual;
  h.frame();
  drag(x_of(6100), x_of(48200));
  EXPECT_EQ(h.state.edit_selection, (FrameRange{6000, 48000}));

  drag(x_of(48000), 1039);  // end edge to the far right
  EXPECT_EQ(h.state.edit_selection, (FrameRange{6000, frames}));

  h.gui.modifiers.ctrl = true;
  h.state.edit_selection.reset();
  drag(x_of(6100), x_of(48200));
  h.gui.modifiers.ctrl = false;
  // The GUI puts the pointer on whole points.
  EXPECT_EQ(h.state.edit_selection,
            (FrameRange{frame_at(std::floor(x_of(6100))), frame_at(std::floor(x_of(48200)))}));

  h.state.grid.snap_to_grid = false;
  h.state.edit_selection.reset();
  drag(x_of(6100), x_of(48200));
  EXPECT_NE(h.state.edit_selection->start, 6000u);
}

TEST_F(ClipView, ANewSourceSelectionRefitsThePreviewAndResetsTheGrid) {
  h.snapshot.sample_rate = 48000;
  h.state.source_selection = SourceRange{1000, 50000};
  const ClipGrid custom{90.0, 3, 8, TempoSource::Manual, false};
  h.state.grid = custom;
  h.state.clip_view_start = 7.0;
  h.frame();
  EXPECT_EQ(h.state.grid, ClipGrid{});
  EXPECT_EQ(h.state.preview_range, h.state.source_selection);
  EXPECT_DOUBLE_EQ(h.state.clip_view_start, 1000.0);
  EXPECT_DOUBLE_EQ(h.state.clip_frames_per_point, 49000.0 / double{kWidth});
  EXPECT_TRUE(h.gui.drew_text("PREVIEW"));

  h.state.grid = custom;  // the same selection keeps the user's grid
  h.frame();
  EXPECT_EQ(h.state.grid, custom);

  h.state.source_selection = SourceRange{2000, 50000};
  h.frame();
  EXPECT_EQ(h.state.grid, ClipGrid{});
}

TEST_F(ClipView, PreviewDragStartsADragOutCandidateAndClickSetsTheMarker) {
  h.snapshot.sample_rate = 48000;
  h.state.source_selection = SourceRange{10000, 10000 + 102800};
  h.frame();
  h.gui.move_to(406, 200);  // without a clip the waveform starts at t + 32
  h.gui.press();
  h.run();
  h.gui.move_to(414, 200);  // past the drag threshold, within the 9-point radius
  h.run();
  EXPECT_EQ(h.state.selection_drag.kind, SelectionDragKind::EditDragOutCandidate);
  h.gui.release();
  h.run();
  EXPECT_EQ(h.state.selection_drag.kind, SelectionDragKind::Idle);
  EXPECT_FALSE(h.state.edit_selection);

  h.gui.click(206, 200);
  h.run();
  EXPECT_EQ(h.state.marker, 10000u + 20000u);
  EXPECT_EQ(h.state.status, "marker at 0:00.4");
}

TEST_F(ClipView, EmptyStateShowsTheHint) {
  h.frame();
  EXPECT_TRUE(h.gui.drew_text("drag a source range above or drop a WAV here"));
  EXPECT_TRUE(h.gui.drew_text("PREVIEW"));
  install_clip(h.state, testing::ramp_clip(0, 1));
  h.frame();
  EXPECT_TRUE(h.gui.drew_text("drag a source range above or drop a WAV here"));
}

TEST_F(ClipView, LengthBadgeShowsTimeAndBarsOnAMusicalGrid) {
  load(4 * 96000);
  h.state.grid.tempo_source = TempoSource::Manual;
  h.state.edit_selection = FrameRange{96000, 96000 + 96000 + 24000};
  h.frame();
  EXPECT_TRUE(h.gui.drew_text("0:02.5 \xC2\xB7 1 bar + 1 beat"));
  h.state.grid.tempo_source = TempoSource::Time;
  h.frame();
  EXPECT_TRUE(h.gui.drew_text("0:02.5"));
  EXPECT_FALSE(h.gui.drew_text_containing("bar"));
}

// The ruler's texts run along the top of the waveform in either grid mode; the length badge of
// a selection that starts under them sits below them instead of across them.
TEST_F(ClipView, TheLengthBadgeStaysClearOfTheRulerTexts) {
  const ImU32 ruler = im_colour(kCaptionGrey);
  const ImU32 badge = im_colour(kNearWhite);
  for (const TempoSource source : {TempoSource::Time, TempoSource::Manual}) {
    SCOPED_TRACE(static_cast<int>(source));
    load();
    h.state.grid.tempo_source = source;
    h.state.edit_selection = FrameRange{0, 2000};  // the badge centred 10 points in
    h.frame();
    float ruler_bottom = 0.0f;
    float badge_top = 1e9f;
    std::size_t badge_vertices = 0;
    for (const auto& v : h.gui.vertices()) {
      if (v.y < 58.0f || v.y > 120.0f || v.x > 200.0f) continue;  // the waveform's top left
      if (v.rgba == ruler) ruler_bottom = std::max(ruler_bottom, v.y);
      if (v.rgba == badge) {
        badge_top = std::min(badge_top, v.y);
        ++badge_vertices;
      }
    }
    ASSERT_GT(ruler_bottom, 58.0f) << "a ruler text at the left edge";
    ASSERT_GT(badge_vertices, 0u);
    EXPECT_GT(badge_top, ruler_bottom);
  }
}

}  // namespace
}  // namespace quorvane

// The header in a real GUI context without a GPU: logo texture, level readout, REC/HELD switch,
// buffer length choice and the status line.
#include "src/ui/panels/header.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/dsp/recorder.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/gui_harness.hpp"
#include "tests/support/recording_host.hpp"

namespace quorvane {
namespace {

using kovra::gui::testing::GuiHarness;
using testing::HostCall;
using testing::RecordingHost;

class Header : public ::testing::Test, public testing::EditorRig {
 protected:
  void frame() {
    gui.frame([&] { editor_update(state, context); });
  }
  void run() {
    gui.run_until_idle([&] { editor_update(state, context); });
  }
  // Header content: 10 points in from the window's sides, 5 from its top, 37 high.
  float content_right() const { return width - 10.0f; }
  static constexpr float kCentreY = 5.0f + 37.0f / 2.0f;

  float width = 1040.0f;
};

TEST_F(Header, ShowsTitleAndUploadsTheLogoOnce) {
  frame();
  EXPECT_TRUE(gui.drew_text("QUORVANE RECORDER"));
  EXPECT_TRUE(gui.drew_text("ALWAYS-ON AUDIO RECORDER"));
  std::uint64_t logo = 0;
  for (const auto& set : gui.last_paint().textures.set) {
    if (set.full && set.width == 300 && set.height == 300) logo = set.id;
  }
  ASSERT_NE(logo, 0u);
  bool drawn = false;
  for (const auto& list : gui.last_paint().lists) {
    for (const auto& command : list.commands) drawn = drawn || command.texture == logo;
  }
  EXPECT_TRUE(drawn);
  frame();
  for (const auto& set : gui.last_paint().textures.set) EXPECT_NE(set.id, logo);
}

TEST_F(Header, LevelReadout) {
  const struct {
    float peak;
    const char* text;
  } cases[] = {{0.0f, "IN -\u221e dB"}, {0.5f, "IN -6.0 dB"}, {1.0f, "IN 0.0 dB"}};
  for (const auto& c : cases) {
    *host.meter = c.peak;
    frame();
    EXPECT_TRUE(gui.drew_text(c.text)) << c.text;
  }
}

TEST_F(Header, RecordSwitchWritesFromTheParameterAndShowsThePublishedState) {
  const float x = content_right() - 78.0f - 6.0f - 29.0f;
  frame();
  EXPECT_TRUE(gui.drew_text("\u25cf REC"));
  gui.click(x, kCentreY);
  run();
  EXPECT_EQ(*host.calls, RecordingHost::gesture(kRecordPauseId, 1.0));
  // No audio block has published the pause yet: the face still reads REC, but a second click
  // takes the pause back instead of asking for it again.
  EXPECT_TRUE(gui.drew_text("\u25cf REC"));
  host.calls->clear();
  gui.click(x, kCentreY);
  run();
  EXPECT_EQ(*host.calls, RecordingHost::gesture(kRecordPauseId, 0.0));

  params->shared->paused.store(true);
  frame();
  EXPECT_TRUE(gui.drew_text("\u25a0 HELD"));
  EXPECT_GT(gui.count_vertices_with_colour(IM_COL32(230, 178, 58, 255)), 0u);
}

TEST_F(Header, BufferLengthChoiceSendsItsGestureAndShowsTheParameter) {
  const float combo_x = content_right() - 232.0f + 30.0f;
  frame();
  EXPECT_TRUE(gui.drew_text("2 min"));
  gui.click(combo_x, kCentreY);
  run();
  const auto item = gui.item("10 min");
  ASSERT_TRUE(item);
  gui.click(item->rect.GetCenter().x, item->rect.GetCenter().y);
  run();
  EXPECT_EQ(*host.calls, RecordingHost::gesture(kBufferLengthId, 0.75));
  // The face follows the parameter set, also when the value changes elsewhere.
  params->set_plain(kBufferLengthId, 4.0);
  frame();
  EXPECT_TRUE(gui.drew_text("20 min"));
}

// Accent-coloured vertices between the title block and the meter block: the status line.
std::size_t status_vertices(const GuiHarness& gui, float header_right) {
  std::size_t count = 0;
  for (const auto& v : gui.vertices()) {
    if (v.rgba == IM_COL32(106, 200, 216, 255) && v.x >= 237.9f && v.x <= header_right - 267.9f &&
        v.y < 47.0f) {
      ++count;
    }
  }
  return count;
}

TEST_F(Header, StatusNeedsMoreThan496PointsOfHeader) {
  set_status(state, "saved take");
  for (const auto& [w, shown] : {std::pair{516.0f, false}, std::pair{517.0f, true}}) {
    gui.set_size(w, 600.0f);
    frame();
    EXPECT_EQ(status_vertices(gui, w - 10.0f) > 0, shown) << w;
  }
  gui.set_size(width, 600.0f);
  frame();
  EXPECT_TRUE(gui.drew_text("saved take"));
  set_status(state, "");
  frame();
  EXPECT_EQ(status_vertices(gui, content_right()), 0u);
}

TEST_F(Header, LongStatusIsCutWithAnEllipsisAndShownWholeOnHover) {
  // About 700 points of text in a 524-point middle area.
  std::string status = "wav: ";
  while (status.size() < 125) status += "a long reason why saving failed, ";
  status += "end";
  set_status_error(state, status);
  frame();
  // Amber vertices of the status stay inside the middle area.
  const float area_right = content_right() - 268.0f;
  const ImU32 amber = IM_COL32(230, 178, 58, 255);
  float rightmost = 0.0f;
  for (const auto& v : gui.vertices()) {
    if (v.rgba == amber) rightmost = std::max(rightmost, v.x);
  }
  EXPECT_GT(rightmost, 300.0f);
  EXPECT_LE(rightmost, area_right + 1.0f);
  EXPECT_FALSE(gui.drew_text(status));
  gui.move_to(width / 2.0f, kCentreY);
  run();
  frame();  // a tooltip shows from its second frame
  EXPECT_TRUE(gui.drew_text(status));
}

// REC over a frozen level while nothing is recorded would be a lie: once the ring stands still
// the header says so, with the host's reason when it has one, and the level reads nothing. The
// action status from before is not brought back when recording resumes: it is old news.
TEST_F(Header, SaysWhenTheRecordingStandsStillAndWhy) {
  set_status(state, "saved take");
  *host.meter = 0.5f;
  const auto advance = [&](std::uint64_t frames) {
    shared.write_position.fetch_add(frames);
    frame();
  };
  const auto wait = [&](double seconds) {
    for (double t = 0.0; t < seconds; t += 1.0 / 60.0) frame();
  };
  advance(480);
  advance(480);
  EXPECT_TRUE(gui.drew_text("saved take"));

  wait(0.6);
  EXPECT_TRUE(gui.drew_text("not recording: no audio arrives from the host"));
  EXPECT_FALSE(gui.drew_text("saved take"));
  EXPECT_TRUE(gui.drew_text("IN -\u221e dB")) << "the last level is no live reading";

  *host.fault =
      "not recording: output stream stopped (device 'default' failed: Input/output error)";
  wait(0.6);
  EXPECT_TRUE(gui.drew_text(
      "not recording: output stream stopped (device 'default' failed: Input/output error)"));

  *host.fault = "";
  advance(480);
  wait(0.6);
  advance(480);
  EXPECT_TRUE(gui.drew_text("IN -6.0 dB"));
  EXPECT_FALSE(gui.drew_text("not recording: no audio arrives from the host"));
  EXPECT_FALSE(gui.drew_text("saved take"));
  EXPECT_EQ(status_vertices(gui, content_right()), 0u);
}

// After a failed Ctrl+D the header leads with what failed in one readable line and shows the
// whole error on hover. Once capture is back (Ctrl+I), the status from before the failure does
// not return; one set while the failure was shown is newer, and does.
TEST_F(Header, ACaptureFailureLeadsWithWhatFailedAndOutdatesTheStatusBefore) {
  set_status(state, "saved take");
  *host.meter = 0.5f;
  const auto advance = [&](int blocks) {
    for (int i = 0; i < blocks; ++i) {
      shared.write_position.fetch_add(480);
      frame();
    }
  };
  const std::string headline = "desktop capture failed: the output device cannot be recorded";
  const std::string error =
      "could not start WASAPI loopback capture: 'PulseAudio' refused the stream: the device does "
      "not work in this direction (here, no recording of what it plays)";
  advance(2);
  *host.fault = headline + "\n\n" + error;
  advance(40);
  EXPECT_TRUE(gui.drew_text(headline)) << "whole, not cut";
  EXPECT_FALSE(gui.drew_text_containing("WASAPI"));
  EXPECT_TRUE(gui.drew_text("IN -6.0 dB")) << "the ring runs on";
  gui.move_to(width / 2.0f, kCentreY);
  run();
  frame();  // a tooltip shows from its second frame
  EXPECT_TRUE(gui.drew_text(error));

  gui.move_to(width / 2.0f, 300.0f);
  *host.fault = "";
  advance(40);
  EXPECT_FALSE(gui.drew_text("saved take"));
  EXPECT_EQ(status_vertices(gui, content_right()), 0u);

  *host.fault = headline + "\n\n" + error;
  advance(40);
  set_status(state, "saved again");
  advance(2);
  EXPECT_TRUE(gui.drew_text(headline));
  *host.fault = "";
  advance(40);
  EXPECT_TRUE(gui.drew_text("saved again"));
}

// Captured audio the host lost (its second status line) is said in the status line once each
// time it is lost, while the recording goes on.
TEST_F(Header, LostCapturedAudioIsSaidEachTimeTheHostLosesMore) {
  const auto advance = [&] {
    shared.write_position.fetch_add(480);
    frame();
  };
  const auto wait = [&](double seconds) {
    for (double t = 0.0; t < seconds; t += 1.0 / 60.0) advance();
  };
  set_status(state, "saved take");
  wait(0.6);
  *host.fault = "\ncaptured audio was lost: 1 overrun of the capture source";
  wait(0.6);
  EXPECT_TRUE(gui.drew_text("captured audio was lost: 1 overrun of the capture source"));
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(gui.drew_text("not recording")) << "the recording goes on";

  set_status(state, "saved take");
  wait(0.6);
  EXPECT_TRUE(gui.drew_text("saved take")) << "the same loss is not said again";
  *host.fault = "\ncaptured audio was lost: 2 overruns of the capture source";
  wait(0.6);
  EXPECT_TRUE(gui.drew_text("captured audio was lost: 2 overruns of the capture source"));
}

TEST_F(Header, APausedRecordingStandsStillWithoutANotice) {
  shared.write_position.fetch_add(480);
  frame();
  shared.write_position.fetch_add(480);
  shared.paused.store(true);
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_TRUE(gui.drew_text("\u25a0 HELD"));
  EXPECT_EQ(status_vertices(gui, content_right()), 0u);
}

// A larger "Buffer Length" whose ring cannot be had leaves the recording in the ring it has: the
// status says so and the choice goes back to that ring's length.
TEST_F(Header, AResizeWithoutMemoryKeepsTheRingAndSaysSo) {
  auto home = shared.ring_home();
  ASSERT_NE(ring_install(home, 2, wanted_ring_capacity(0, 48000.0)), nullptr);
  shared.sample_rate.store(48000);
  shared.failed_capacity.store(wanted_ring_capacity(4, 48000.0));
  shared.resize_failures.fetch_add(1);
  frame();
  EXPECT_TRUE(gui.drew_text(
      "not enough memory for a 20 min recording buffer; still recording into the 1 min one"));
  EXPECT_TRUE(state.status_is_error);
  EXPECT_EQ(*host.calls, RecordingHost::gesture(kBufferLengthId, 0.0));
  host.calls->clear();
  frame();
  EXPECT_TRUE(host.calls->empty()) << "told once";
  EXPECT_TRUE(gui.drew_text(
      "not enough memory for a 20 min recording buffer; still recording into the 1 min one"));

  // A later choice is taken: the ring has another length, and the status no longer holds.
  ASSERT_NE(ring_install(home, 2, wanted_ring_capacity(2, 48000.0)), nullptr);
  frame();
  EXPECT_FALSE(gui.drew_text_containing("still recording into"));
  EXPECT_EQ(state.status, "");
}

}  // namespace
}  // namespace quorvane

// ctest-labels: gui
// The running program on a private X server with the software Vulkan driver (tests/env/with-x)
// and the private PulseAudio server (tests/env/with-pulse), driven with xdotool:
// - a drop-down list takes the keys while it is open (Space does not start the transport),
//   Escape closes it, and a click on SEARCH that closes it still types "demo " into SEARCH;
// - a clip loaded from a name with a quick tempo shows its bar numbers on a clear background;
// - a PROJECT typed longer than a file name can hold is refused as it is typed;
// - a file name with a line feed reaches the log escaped;
// - names in Hebrew, Arabic and with symbols are listed (the screenshots are kept for a look).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/eventually.hpp"
#include "tests/support/program_ui.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";

using testing::pixel;
using testing::shell;

// Where things are in the 1040 x 600 editor.
constexpr int kBufferLengthX = 828, kHeaderY = 23;
constexpr int kSearchX = 915, kSearchY = 87;
constexpr int kRowMenuX = 1009, kFirstRowY = 127, kRowPitch = 51;
constexpr int kLoadItemDy = 16;
constexpr int kProjectX = 200, kProjectY = 244;
// A browser row's fill and the empty list's background, sampled below a row's text.
constexpr int kRowProbeX = 930, kRowProbeDy = 15;
const std::string kRowFill = "srgb(18,22,36)";
// The open BUFFER LENGTH list covers this point of the header's right part.
constexpr int kListProbeX = 800, kListProbeY = 60;

TEST(PopupsRulersNamesProgram, AsAUserMeetsThem) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    GTEST_SKIP() << "needs tests/env/with-x and tests/env/with-pulse";
  }
  testing::TempFolder folder;
  const fs::path exports = folder.path() / "exports";
  fs::create_directories(exports);
  // Newest first in the list: the names in this order, a second apart.
  const std::string names[] = {
      "demo take.wav",
      "Song__drums__loop__480bpm__no-key__001.wav",
      "\u05d4\u05e7\u05dc\u05d8\u05d4 \u2603 \u062a\u0633\u062c\u064a\u0644.wav",
      "bad\nname.wav",
      "other.wav",
  };
  const fs::path tone = folder.path() / "tone.wav";
  ASSERT_EQ(std::system(
                ("sox -n -r 48000 -c 1 '" + tone.string() + "' synth 60 sine 220 vol 0.5").c_str()),
            0);
  const auto now = fs::file_time_type::clock::now();
  for (std::size_t i = 0; i < std::size(names); ++i) {
    fs::copy_file(tone, exports / names[i]);
    fs::last_write_time(exports / names[i], now - std::chrono::seconds(static_cast<int>(i)));
  }

  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_", "KOVRA_SCALE", "QUORVANE_RECORDER_",
                               "KOVRA_LOG"};
  options.env["QUORVANE_RECORDER_EXPORT_DIR"] = exports.string();
  options.env["KOVRA_LOG"] = "info";
  options.timeout = std::chrono::seconds(120);
  testing::RunningProgram program(kProgram, {"-v"}, options);
  const auto said = [&](const std::string& text) { return program.said(text); };

  testing::XdoDriver ui;
  ui.window = shell("timeout 30 xdotool search --sync --name '^Quorvane-Recorder$' | head -n1");
  ASSERT_FALSE(ui.window.empty()) << "the window did not open";
  const std::string prefix = KOVRA_BINARY_DIR "/popups_rulers_names_program_test_";
  int shots = 0;
  auto screenshot = [&](const std::string& what) {
    const std::string file = prefix + std::to_string(++shots) + "_" + what + ".png";
    shell("import -window " + ui.window + " '" + file + "'");
    return file;
  };
  auto row_y = [](int row) { return kFirstRowY + row * kRowPitch; };
  auto row_filled = [&](const std::string& shot, int row) {
    return pixel(shot, kRowProbeX, row_y(row) + kRowProbeDy) == kRowFill;
  };
  ASSERT_TRUE(kovra::test::eventually(
      [&] {
        const std::string shot = screenshot("listed");
        return row_filled(shot, 0) && row_filled(shot, 4);
      },
      std::chrono::seconds(20)))
      << "the browser did not list the five clips";
  shell("xdotool windowfocus --sync " + ui.window);

  // A drop-down list takes Space while it is open; Escape closes it.
  const std::string closed = pixel(screenshot("list_closed"), kListProbeX, kListProbeY);
  ui.click(kBufferLengthX, kHeaderY);
  ui.keys("space");
  EXPECT_TRUE(kovra::test::eventually([&] {
    return pixel(screenshot("list_open"), kListProbeX, kListProbeY) != closed;
  })) << "the list did not open";
  ui.keys("Escape");
  EXPECT_TRUE(kovra::test::eventually([&] {
    return pixel(screenshot("list_escaped"), kListProbeX, kListProbeY) == closed;
  })) << "Escape did not close the list";
  // The click on SEARCH that closes the list puts the caret there: "demo " filters the list.
  ui.click(kBufferLengthX, kHeaderY);
  ui.click(kSearchX, kSearchY);
  ui.type("demo ");
  ui.park();
  EXPECT_TRUE(kovra::test::eventually([&] {
    const std::string shot = screenshot("searched");
    return row_filled(shot, 0) && !row_filled(shot, 1);
  })) << "SEARCH did not get \"demo \"";
  EXPECT_FALSE(said("transport:")) << "the transport moved";
  ui.click(kSearchX, kSearchY);
  ui.keys("ctrl+a BackSpace Return");
  ui.park();

  // A name with a line feed reaches the log as one line.
  ui.click(kRowMenuX, row_y(3));
  ui.click(kRowMenuX - 40, row_y(3) + kLoadItemDy);
  EXPECT_TRUE(kovra::test::eventually([&] { return said("status: loaded bad\\nname.wav"); }));
  EXPECT_FALSE(said("bad\nname"));
  ui.park();
  screenshot("names");

  // The song at 480 BPM: dense bars whose numbers sit on a clear background (kept for a look).
  ui.click(kRowMenuX, row_y(1));
  ui.click(kRowMenuX - 40, row_y(1) + kLoadItemDy);
  EXPECT_TRUE(kovra::test::eventually([&] { return said("status: loaded Song__drums"); }));
  ui.park();
  screenshot("bars");

  // PROJECT: typed past 180 bytes, the rest is refused as it is typed. Last: the editor takes
  // typed keys a frame at a time, so they are still arriving while the test ends.
  ui.click(kProjectX, kProjectY);
  ui.keys("ctrl+a BackSpace");
  ui.type(std::string(190, 'x'), 2);
  EXPECT_TRUE(kovra::test::eventually(
      [&] { return said("error status: project name too long: at most 180 bytes"); },
      std::chrono::seconds(20)));
  screenshot("project_too_long");

  EXPECT_FALSE(said("transport:")) << "the transport moved";
  EXPECT_TRUE(program.stop());
}

}  // namespace
}  // namespace quorvane

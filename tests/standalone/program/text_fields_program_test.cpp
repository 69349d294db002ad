// ctest-labels: gui
// Typing into the editor's text fields in the running program, on a private X server with the
// software Vulkan driver (tests/env/with-x) and the private PulseAudio server
// (tests/env/with-pulse), with the computer keyboard on and off: "a b" typed into SEARCH, RENAME
// TITLE and PROJECT arrives whole (the space and the note letters included), the transport never
// moves meanwhile, Ctrl+K still switches the computer keyboard from inside a field, and once no
// field has the focus Space is the transport's again.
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
const std::string kTail = "__other__one-shot__120bpm__no-key__";

using testing::pixel;
using testing::shell;

// Where things are in the 1040 x 600 editor.
constexpr int kSearchX = 915, kSearchY = 87;
constexpr int kRowMenuX = 1009, kFirstRowY = 127, kSecondRowY = 178;
constexpr int kLoadItemDy = 16, kRenameItemDy = 35;
constexpr int kProjectX = 200, kProjectY = 244;
constexpr int kSaveX = 726, kSaveY = 562;
// A browser row's fill and the empty list's background, sampled below a row's text.
constexpr int kRowProbeX = 930, kFirstRowProbeY = 142, kSecondRowProbeY = 190;
const std::string kRowFill = "srgb(18,22,36)";
const std::string kEmptyList = "srgb(11,13,20)";

class TextFieldsProgram : public ::testing::TestWithParam<bool> {};

TEST_P(TextFieldsProgram, TypedSpacesAndNoteLettersReachTheFieldsAndNotTheWindow) {
  const bool keyboard_on = GetParam();
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    GTEST_SKIP() << "needs tests/env/with-x and tests/env/with-pulse";
  }
  testing::TempFolder folder;
  const fs::path exports = folder.path() / "exports";
  fs::create_directories(exports);
  for (const char* title : {"ba", "xy"}) {
    const fs::path file = exports / (title + kTail + "001.wav");
    ASSERT_EQ(
        std::system(
            ("sox -n -r 48000 -c 2 '" + file.string() + "' synth 1 sine 440 vol 0.5").c_str()),
        0);
  }
  // The newest file is listed first.
  fs::last_write_time(
      exports / ("xy" + kTail + "001.wav"),
      fs::last_write_time(exports / ("ba" + kTail + "001.wav")) + std::chrono::seconds(5));

  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_", "KOVRA_SCALE", "QUORVANE_RECORDER_"};
  options.env["QUORVANE_RECORDER_EXPORT_DIR"] = exports.string();
  options.timeout = std::chrono::seconds(120);
  std::vector<std::string> args{"-v"};
  if (keyboard_on) args.push_back("--qwerty-keys");
  testing::RunningProgram program(kProgram, args, options);
  const auto said = [&](const std::string& text) { return program.said(text); };

  testing::XdoDriver ui;
  ui.window = shell("timeout 30 xdotool search --sync --name '^Quorvane-Recorder$' | head -n1");
  ASSERT_FALSE(ui.window.empty()) << "the window did not open";
  const std::string shot = KOVRA_BINARY_DIR "/text_fields_program_test_" +
                           std::string(keyboard_on ? "on" : "off") + ".png";
  auto screenshot = [&] { shell("import -window " + ui.window + " '" + shot + "'"); };
  auto row_filled = [&](int y) { return pixel(shot, kRowProbeX, y) == kRowFill; };
  ASSERT_TRUE(kovra::test::eventually(
      [&] {
        screenshot();
        return row_filled(kFirstRowProbeY) && row_filled(kSecondRowProbeY);
      },
      std::chrono::seconds(20)))
      << "the browser did not list the two clips";
  shell("xdotool windowfocus --sync " + ui.window);

  // SEARCH: "a b" keeps "ba" only; "ab" would keep nothing, and an empty search both.
  ui.click(kSearchX, kSearchY);
  ui.type("a b");
  ui.park();
  EXPECT_TRUE(kovra::test::eventually([&] {
    screenshot();
    return row_filled(kFirstRowProbeY) && pixel(shot, kRowProbeX, kSecondRowProbeY) == kEmptyList;
  })) << "the search did not read \"a b\"";
  // Control shortcuts still act from inside the field; the field keeps taking the letters.
  ui.keys("ctrl+k");
  EXPECT_TRUE(kovra::test::eventually([&] {
    return said(keyboard_on ? "computer keyboard: OFF (request)"
                            : "computer keyboard: ON (request)");
  }));
  ui.keys("ctrl+k");
  ui.keys("BackSpace BackSpace BackSpace");  // empty again: both clips
  EXPECT_TRUE(kovra::test::eventually([&] {
    screenshot();
    return row_filled(kFirstRowProbeY) && row_filled(kSecondRowProbeY);
  }));

  // RENAME TITLE of "xy", the first row: the file on disk takes the title with its space.
  ui.click(kRowMenuX, kFirstRowY);
  ui.click(kRowMenuX - 40, kFirstRowY + kRenameItemDy);
  ui.keys("End BackSpace BackSpace");
  ui.type("a b");
  ui.keys("Return");
  EXPECT_TRUE(kovra::test::eventually([&] {
    return fs::exists(exports / ("a b" + kTail + "001.wav"));
  })) << "the renamed file is not there";
  EXPECT_FALSE(fs::exists(exports / ("xy" + kTail + "001.wav")));

  // PROJECT of the clip "ba", loaded into the clip editor, then SAVE under that name.
  ui.park();
  ui.click(kRowMenuX, kSecondRowY);
  ui.click(kRowMenuX - 40, kSecondRowY + kLoadItemDy);
  shell("sleep 0.5");
  ui.click(kProjectX, kProjectY);
  ui.keys("End BackSpace BackSpace");
  ui.type("a b");
  ui.park();
  screenshot();  // the focused field with its caret, for a look
  ui.keys("Return");
  ui.click(kSaveX, kSaveY);
  EXPECT_TRUE(kovra::test::eventually([&] {
    return fs::exists(exports / ("a b" + kTail + "002.wav"));
  })) << "the clip was not saved under the project \"a b\"";

  EXPECT_FALSE(said("transport:")) << "the transport moved while typing";
  // No field has the focus now: Space is the transport's again.
  ui.keys("space");
  EXPECT_TRUE(kovra::test::eventually([&] { return said("transport: playing"); }));

  EXPECT_TRUE(program.stop());
}

INSTANTIATE_TEST_SUITE_P(ComputerKeyboard, TextFieldsProgram, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("On") : std::string("Off");
                         });

}  // namespace
}  // namespace quorvane

// ctest-labels: gui
// From the live recording to a saved clip, as a user does it, on a private X server with the
// software Vulkan driver (tests/env/with-x) and the private PulseAudio server
// (tests/env/with-pulse): while a tone plays into the default sink and the program records desktop
// audio, a pointer drag over the source overview selects a range of it, "EDIT SELECTION ↓" copies
// it into the clip editor and "SAVE" writes it into the export folder under a name that carries
// the clip's metadata.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "src/export/wav.hpp"
#include "tests/support/program_ui.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/tone_check.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";

using testing::shell;

// Window-relative pointer input through the X server, one step at a time so that every step
// lands in a frame of its own.
void pointer(const std::string& steps) {
  shell("xdotool " + steps + " 2>/dev/null");
}

std::vector<fs::path> wav_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".wav") out.push_back(e.path());
  }
  return out;
}

TEST(OverviewSave, DraggedRangeOfTheLiveRecordingIsSavedWithItsMetadataName) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    GTEST_SKIP() << "needs tests/env/with-x and tests/env/with-pulse";
  }
  testing::TempFolder folder;
  const fs::path exports = folder.path() / "exports";
  const fs::path tone = folder.path() / "tone.wav";
  ASSERT_EQ(std::system(
                ("sox -n -r 48000 -c 2 '" + tone.string() + "' synth 10 sine 440 vol 0.5").c_str()),
            0);

  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_", "KOVRA_SCALE", "QUORVANE_RECORDER_"};
  options.env["QUORVANE_RECORDER_EXPORT_DIR"] = exports.string();
  options.timeout = std::chrono::seconds(60);
  const auto start = std::chrono::steady_clock::now();
  int step = 0;
  std::string window;
  options.stop_when = [&](const std::string&) {
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (step == 0 && t > 3.0) {
      std::system(("paplay '" + tone.string() + "' &").c_str());
      step = 1;
    } else if (step == 1 && t > 9.0) {
      window = shell("xdotool search --name '^Quorvane-Recorder' | head -n1");
      if (window.empty()) return true;
      const std::string w = " --window " + window + " ";
      // Over the newest part of the recording (the right end of the waveform), which is tone.
      const std::string sleep = " sleep 0.15 ";
      pointer("mousemove" + w + "690 100" + sleep + "mousemove" + w + "700 100" + sleep +
              "mousedown 1" + sleep + "mousemove" + w + "712 100" + sleep + "mousemove" + w +
              "740 100" + sleep + "mousemove" + w + "780 100" + sleep + "mouseup 1" + sleep);
      // EDIT SELECTION in the row under the overview, then SAVE in the EXPORT section.
      pointer("mousemove" + w + "84 180" + sleep + "click 1" + sleep);
      pointer("mousemove" + w + "726 562" + sleep + "click 1" + sleep);
      step = 2;
    } else if (step == 2) {
      if (wav_files(exports).empty() && t < 20.0) return false;
      // For a look at the overview with its selection, badge and the status line.
      shell("import -window " + window + " '" KOVRA_BINARY_DIR "/overview_save_test.png'");
      return true;
    }
    return false;
  };
  const auto run = kovra::test::run_process(kProgram, {"--capture-source", "desktop"}, options);
  ASSERT_TRUE(run.stopped) << run.err;
  ASSERT_FALSE(window.empty()) << "the window did not open";

  const auto files = wav_files(exports);
  ASSERT_EQ(files.size(), 1u) << run.err;
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(std::regex_match(
      name, std::regex("[A-Z][a-z]+-[A-Z][a-z]+__other__one-shot__120bpm__no-key__001\\.wav")))
      << name;

  auto clip = read_wav_clip(files[0], 0);
  ASSERT_TRUE(clip.ok()) << clip.error();
  EXPECT_EQ(clip->sample_rate, 48000u);
  // About 80 of the 790 points of a view of ~9 s of recording.
  EXPECT_GT(clip->frames, 48000u / 2);
  std::vector<float> left;
  for (std::size_t f = 0; f < clip->frames; ++f) left.push_back(clip->samples[f * clip->channels]);
  const auto report = kovra::test::analyse_tone(left, 48000.0, 440.0);
  EXPECT_NEAR(report.frequency, 440.0, 4.4);
  EXPECT_NEAR(report.level_db, 20.0 * std::log10(0.5), 1.0);
}

}  // namespace
}  // namespace quorvane

// ctest-labels: gui
// The recorder's editor in the running program, on a private X server with the software Vulkan
// driver (tests/env/with-x) and the private PulseAudio server (tests/env/with-pulse): while a
// tone plays into the default sink and the program records desktop audio, screenshots of the
// root window show the header with its logo, the input level changing from silence to the tone,
// and the live waveform growing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/file_bytes.hpp"
#include "src/ui/panels/logo.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"

namespace quorvane {
namespace {

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";

struct Shot {
  RgbaImage image;
  int left = 0;  // the editor window: the bounding box of what is not the black root window
  int top = 0;

  const std::uint8_t* at(int x, int y) const {
    return &image.rgba[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) *
                       4];
  }
  // Pixels in the window-relative rectangle within `tolerance` of a colour.
  int count(int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance = 30) const {
    int n = 0;
    for (int y = top + y0; y < top + y1; ++y) {
      for (int x = left + x0; x < left + x1; ++x) {
        const std::uint8_t* p = at(x, y);
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
            std::abs(p[2] - b) <= tolerance) {
          ++n;
        }
      }
    }
    return n;
  }
};

std::optional<Shot> screenshot(const std::filesystem::path& file) {
  const std::string command = "import -window root '" + file.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  const auto bytes = kovra::read_file_bytes(file.string(), 64 << 20);
  if (!bytes.ok()) return std::nullopt;
  auto image = decode_png_rgba(*bytes);
  if (!image.ok()) return std::nullopt;
  Shot shot{std::move(*image)};
  int min_x = static_cast<int>(shot.image.width), min_y = static_cast<int>(shot.image.height);
  for (int y = 0; y < static_cast<int>(shot.image.height); ++y) {
    for (int x = 0; x < static_cast<int>(shot.image.width); ++x) {
      const std::uint8_t* p = shot.at(x, y);
      if (p[0] + p[1] + p[2] > 0) {
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
      }
    }
  }
  shot.left = min_x;
  shot.top = min_y;
  return shot;
}

// Waveform-coloured pixels of the source overview's waveform area.
int waveform_pixels(const Shot& shot) {
  return shot.count(10, 51, 1040 - 220 - 10, 165, 72, 96, 110, 12);
}

TEST(EditorWindow, HeaderLogoLiveMeterAndAGrowingWaveform) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    GTEST_SKIP() << "needs tests/env/with-x and tests/env/with-pulse";
  }
  testing::TempFolder folder;
  const auto tone = folder.path() / "tone.wav";
  const std::string make_tone =
      "sox -n -r 48000 -c 2 '" + tone.string() + "' synth 4.5 sine 440 vol 0.5";
  ASSERT_EQ(std::system(make_tone.c_str()), 0);

  std::optional<Shot> silent, early, late;
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
  options.timeout = std::chrono::seconds(60);
  const auto start = std::chrono::steady_clock::now();
  int step = 0;
  options.stop_when = [&](const std::string&) {
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (step == 0 && t > 4.0) {
      silent = screenshot(folder.path() / "silent.png");
      const std::string play = "paplay '" + tone.string() + "' &";
      std::system(play.c_str());
      step = 1;
    } else if (step == 1 && t > 6.5) {
      early = screenshot(folder.path() / "early.png");
      step = 2;
    } else if (step == 2 && t > 9.0) {
      late = screenshot(folder.path() / "late.png");
      return true;
    }
    return false;
  };
  const auto run = kovra::test::run_process(kProgram, {"--capture-source", "desktop"}, options);
  ASSERT_TRUE(run.stopped) << run.err;
  ASSERT_TRUE(silent && early && late);

  // The logo: its accent ring and red record dot inside the 36-point square of the header.
  EXPECT_GT(silent->count(10, 5, 46, 42, 106, 200, 216), 40);
  EXPECT_GT(silent->count(10, 5, 46, 42, 205, 82, 76, 40), 4);
  // The title in near-white right of the logo.
  EXPECT_GT(silent->count(49, 5, 220, 30, 245, 247, 251, 40), 40);
  // The level readout (the rightmost 78 points of the header) reads differently once the
  // tone plays.
  int changed = 0;
  for (int y = 5; y < 42; ++y) {
    for (int x = 1040 - 10 - 78; x < 1040 - 10; ++x) {
      const std::uint8_t* a = silent->at(silent->left + x, silent->top + y);
      const std::uint8_t* b = early->at(early->left + x, early->top + y);
      changed += (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) ? 1 : 0;
    }
  }
  EXPECT_GT(changed, 20);
  // The waveform of the tone (4.5 s from the first shot on) grows from shot to shot.
  EXPECT_GT(waveform_pixels(*early), waveform_pixels(*silent) + 1000);
  EXPECT_GT(waveform_pixels(*late), waveform_pixels(*early) + 1000);
}

}  // namespace
}  // namespace quorvane

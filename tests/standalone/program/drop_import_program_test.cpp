// ctest-labels: gui
// A WAV file dragged from another program onto the running recorder's clip editor, under a private
// X server with the software Vulkan driver (tests/env/with-x) and the private PulseAudio server
// (tests/env/with-pulse): a drag source speaks XDND to the window as a file manager does, and the
// editor imports the file (its waveform and the "SAVE FILE" button of an imported clip appear);
// the button opens the overwrite dialog, which Escape closes without writing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "platform/file_bytes.hpp"
#include "platform/window/window.hpp"
#include "platform/window/x11_library.hpp"
#include "src/ui/logo.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/xdnd_drag_source.hpp"

namespace quorvane {
namespace {

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";

std::string shell(const std::string& command) {
  std::string out = kovra::test::shell_output(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Pixels of a window-relative rectangle of a screenshot of `window` within a tolerance of a colour.
struct Shot {
  RgbaImage image;
  int count(int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) const {
    int n = 0;
    for (int y = y0; y < y1 && y < static_cast<int>(image.height); ++y) {
      for (int x = x0; x < x1 && x < static_cast<int>(image.width); ++x) {
        const std::uint8_t* p =
            &image.rgba[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) *
                        4];
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
            std::abs(p[2] - b) <= tolerance) {
          ++n;
        }
      }
    }
    return n;
  }
};

std::optional<Shot> screenshot(const std::string& window, const std::filesystem::path& file) {
  if (std::system(("import -window " + window + " '" + file.string() + "' 2>/dev/null").c_str()) !=
      0) {
    return std::nullopt;
  }
  const auto bytes = kovra::read_file_bytes(file.string(), 64 << 20);
  if (!bytes.ok()) return std::nullopt;
  auto image = decode_png_rgba(*bytes);
  if (!image.ok()) return std::nullopt;
  return Shot{std::move(*image)};
}

// At 1040 x 600 the clip editor's view spans [10, 201] to [810, 504]; "SAVE FILE" sits at its
// top right.
int waveform_pixels(const Shot& shot) {
  return shot.count(16, 232, 804, 498, 106, 200, 216, 50);
}
// The button's fill; without it that corner is the view's darker background.
int save_file_pixels(const Shot& shot) {
  return shot.count(678, 209, 760, 227, 22, 27, 43, 3);
}

TEST(DropImportProgram, AWavDraggedOntoTheClipEditorIsImported) {
  if (kovra::window::window_system_unavailable() || std::getenv("PULSE_SERVER") == nullptr) {
    GTEST_SKIP() << "needs tests/env/with-x and tests/env/with-pulse";
  }
  testing::TempFolder folder;
  const auto clips = folder.path() / "clips";
  std::filesystem::create_directories(clips);
  const auto wav = folder.path() / "drop me.wav";
  ASSERT_EQ(
      std::system(
          ("sox -n -r 44100 -c 1 -b 16 '" + wav.string() + "' synth 1 sine 220 vol 0.8").c_str()),
      0);
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + (clips / "kick.wav").string() +
                         "' synth 0.2 sine 60")
                            .c_str()),
            0);

  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_", "KOVRA_SCALE"};
  options.env["QUORVANE_RECORDER_EXPORT_DIR"] = clips.string();
  options.timeout = std::chrono::seconds(60);
  std::promise<void> finished;
  auto done = finished.get_future();
  options.stop_when = [&](const std::string&) {
    return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  auto run = std::async(std::launch::async,
                        [&] { return kovra::test::run_process(kProgram, {}, options); });

  const std::string window =
      shell("timeout 30 xdotool search --sync --name '^Quorvane-Recorder$' | head -n1");
  ASSERT_FALSE(window.empty()) << "the window did not open";
  std::optional<Shot> before;
  ASSERT_TRUE(kovra::test::eventually([&] {
    before = screenshot(window, folder.path() / "before.png");
    return before && before->count(0, 0, 1040, 47, 18, 22, 36, 0) > 1000;
  }));
  EXPECT_LT(save_file_pixels(*before), 100);
  EXPECT_LT(waveform_pixels(*before), 50);

  auto x11 = kovra::window::x11_library();
  ASSERT_TRUE(x11);
  Display* display = (*x11)->XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  {
    const std::uint64_t top = std::stoull(window);
    // The URI names the file with its space percent-encoded, as a file manager writes it.
    kovra::test::DragSource drag(*x11, display,
                                 "file://" + folder.path().string() + "/drop%20me.wav\r\n");
    const std::uint64_t proxy = drag.proxy_of(top);
    ASSERT_NE(proxy, 0u) << "the window takes drops through its editor";
    int root_x = 0, root_y = 0;
    ::Window child = 0;
    const ::Window root = (*x11)->XRootWindow(display, (*x11)->XDefaultScreen(display));
    (*x11)->XTranslateCoordinates(display, top, root, 400, 400, &root_x, &root_y, &child);
    const long position = (static_cast<long>(root_x) << 16) | root_y;
    const long uri_list = static_cast<long>(drag.atom("text/uri-list"));
    const long copy = static_cast<long>(drag.atom("XdndActionCopy"));
    drag.send(proxy, top, "XdndEnter", 5L << 24, uri_list, 0, 0);
    drag.send(proxy, top, "XdndPosition", 0, position, CurrentTime, copy);
    const auto status = drag.await("XdndStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status & 1, 1) << "the drop is accepted";
    drag.send(proxy, top, "XdndDrop", 0, CurrentTime, 0, 0);
    const auto accepted = drag.await("XdndFinished");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted & 1, 1);
  }
  (*x11)->XCloseDisplay(display);

  std::optional<Shot> after;
  EXPECT_TRUE(kovra::test::eventually([&] {
    after = screenshot(window, KOVRA_BINARY_DIR "/drop_import_program_test.png");
    return after && save_file_pixels(*after) > 800 && waveform_pixels(*after) > 1000;
  })) << "the dropped file is the loaded clip";

  // "SAVE FILE" opens the overwrite dialog over a dimmed window; Escape closes it unwritten.
  const auto original = kovra::read_file_bytes(wav.string(), 1 << 20);
  ASSERT_TRUE(original.ok());
  const auto header_dimmed = [&](const char* file) {
    const auto shot = screenshot(window, KOVRA_BINARY_DIR "/" + std::string(file));
    return shot && shot->count(600, 10, 700, 40, 18, 22, 36, 0) < 100;
  };
  shell("xdotool mousemove --window " + window + " 719 218 click 1");
  EXPECT_TRUE(kovra::test::eventually([&] { return header_dimmed("drop_import_dialog.png"); }));
  shell("xdotool windowfocus --sync " + window + " key Escape");
  EXPECT_TRUE(kovra::test::eventually([&] { return !header_dimmed("drop_import_closed.png"); }));
  EXPECT_EQ(kovra::read_file_bytes(wav.string(), 1 << 20).value(), original.value());
  finished.set_value();
  const auto result = run.get();
  EXPECT_TRUE(result.stopped) << result.err;
}

}  // namespace
}  // namespace quorvane

// ctest-labels: gui
// A WAV file dragged from another program onto the running recorder's clip editor, under a private
// X server with the software Vulkan driver (tests/env/with-x) and the private PulseAudio server
// (tests/env/with-pulse): a drag source speaks XDND to the window as a file manager does, and the
// editor imports the file (its waveform and the "SAVE FILE" button of an imported clip appear);
// the button opens the overwrite dialog, which Escape closes without writing and OVERWRITE writes
// the clip back over the file: measured with sox, a file at another rate than the device's comes
// back as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "platform/files/file_bytes.hpp"
#include "platform/files/path_text.hpp"
#include "platform/window/window.hpp"
#include "platform/window/x11/library.hpp"
#include "src/ui/panels/logo.hpp"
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
  const std::uint8_t* at(int x, int y) const {
    return &image.rgba[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) *
                       4];
  }
  int count(int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) const {
    int n = 0;
    for (int y = y0; y < y1 && y < static_cast<int>(image.height); ++y) {
      for (int x = x0; x < x1 && x < static_cast<int>(image.width); ++x) {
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
// The "FILE · path" line left of the button, which names the file imported last.
std::vector<std::uint8_t> file_line_pixels(const Shot& shot) {
  std::vector<std::uint8_t> pixels;
  for (int y = 209; y < 227 && y < static_cast<int>(shot.image.height); ++y) {
    for (int x = 426; x < 672 && x < static_cast<int>(shot.image.width); ++x) {
      const std::uint8_t* p = shot.at(x, y);
      pixels.insert(pixels.end(), p, p + 3);
    }
  }
  return pixels;
}

bool environment_missing() {
  return kovra::window::window_system_unavailable() || std::getenv("PULSE_SERVER") == nullptr;
}

// The program running with its export folder in `clips`, until the object goes.
class RunningProgram {
 public:
  explicit RunningProgram(const std::filesystem::path& clips) {
    kovra::test::ProcessOptions options;
    options.drop_env_prefixes = {"KOVRA_STANDALONE_", "KOVRA_SCALE"};
    options.env["QUORVANE_RECORDER_EXPORT_DIR"] = clips.string();
    options.timeout = std::chrono::seconds(90);
    done_ = finished_.get_future().share();
    options.stop_when = [done = done_](const std::string&) {
      return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    run_ = std::async(std::launch::async,
                      [options] { return kovra::test::run_process(kProgram, {}, options); });
    window = shell("timeout 30 xdotool search --sync --name '^Quorvane-Recorder$' | head -n1");
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    if (run_.valid()) stop();
  }
  kovra::test::ProcessResult stop() {
    finished_.set_value();
    return run_.get();
  }

  std::string window;

 private:
  std::promise<void> finished_;
  std::shared_future<void> done_;
  std::future<kovra::test::ProcessResult> run_;
};

// Drags the file named by `uri` from another program onto the clip editor, as a file manager
// does, and waits for the window to take it.
void drop_onto_editor(const std::string& window, const std::string& uri) {
  auto x11 = kovra::window::x11_library();
  ASSERT_TRUE(x11);
  Display* display = (*x11)->XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  {
    const std::uint64_t top = std::stoull(window);
    kovra::test::DragSource drag(*x11, display, uri + "\r\n");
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
}

bool header_dimmed(const std::string& window, const char* file) {
  const auto shot = screenshot(window, KOVRA_BINARY_DIR "/" + std::string(file));
  return shot && shot->count(600, 10, 700, 40, 18, 22, 36, 0) < 100;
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

  RunningProgram program(clips);
  const std::string& window = program.window;
  ASSERT_FALSE(window.empty()) << "the window did not open";
  std::optional<Shot> before;
  ASSERT_TRUE(kovra::test::eventually([&] {
    before = screenshot(window, folder.path() / "before.png");
    return before && before->count(0, 0, 1040, 47, 18, 22, 36, 0) > 1000;
  }));
  EXPECT_LT(save_file_pixels(*before), 100);
  EXPECT_LT(waveform_pixels(*before), 50);

  // The URI names the file with its space percent-encoded, as a file manager writes it.
  drop_onto_editor(window, "file://" + folder.path().string() + "/drop%20me.wav");

  std::optional<Shot> after;
  EXPECT_TRUE(kovra::test::eventually([&] {
    after = screenshot(window, KOVRA_BINARY_DIR "/drop_import_program_test.png");
    return after && save_file_pixels(*after) > 800 && waveform_pixels(*after) > 1000;
  })) << "the dropped file is the loaded clip";

  // "SAVE FILE" opens the overwrite dialog over a dimmed window; Escape closes it unwritten.
  const auto original = kovra::read_file_bytes(wav.string(), 1 << 20);
  ASSERT_TRUE(original.ok());
  shell("xdotool mousemove --window " + window + " 719 218 click 1");
  EXPECT_TRUE(
      kovra::test::eventually([&] { return header_dimmed(window, "drop_import_dialog.png"); }));
  shell("xdotool windowfocus --sync " + window + " key Escape");
  EXPECT_TRUE(
      kovra::test::eventually([&] { return !header_dimmed(window, "drop_import_closed.png"); }));
  EXPECT_EQ(kovra::read_file_bytes(wav.string(), 1 << 20).value(), original.value());
  const auto result = program.stop();
  EXPECT_TRUE(result.stopped) << result.err;
}

// A file URI as a file manager writes it: every byte but unreserved ones and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path) {
  std::string uri = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) != 0 ||
        std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      uri += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    }
  }
  return uri;
}

// Clicks SAVE until the export folder holds `name` (a click while the import or load before it is
// still being read is refused).
bool saved_as(const std::string& window, const std::filesystem::path& clips,
              const std::string& name) {
  return kovra::test::eventually([&] {
    shell("xdotool mousemove --window " + window + " 725 562 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return std::filesystem::exists(clips / kovra::path_from_utf8(name));
  });
}

// A file whose name carries no metadata, dropped after one whose name did, and one loaded from
// the browser after a structured clip: each is saved under its own title as take 001, not as the
// next take of the clip before it.
TEST(DropImportProgram, AFileWithoutMetadataIsSavedUnderItsOwnTitle) {
  if (environment_missing()) GTEST_SKIP() << "needs tests/env/with-x and tests/env/with-pulse";
  testing::TempFolder folder;
  const auto clips = folder.path() / "clips";
  std::filesystem::create_directories(clips);
  const std::string earlier = "Electric-Echo__drums__loop__95bpm__F#-minor__004.wav";
  const std::string piano = "\uD53C\uC544\uB178 \uC5F0\uC2B5";
  const std::string cafe = "Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c";
  const auto tone = [](const std::filesystem::path& path) {
    return std::system(
        ("sox -n -r 48000 -c 2 -b 16 '" + path.string() + "' synth 0.5 sine 300 vol 0.5").c_str());
  };
  ASSERT_EQ(tone(folder.path() / earlier), 0);
  ASSERT_EQ(tone(folder.path() / (piano + ".wav")), 0);
  // The browser lists newest first: the structured clip above the one without metadata.
  ASSERT_EQ(tone(clips / "Amber-Wave__other__one-shot__120bpm__no-key__001.wav"), 0);
  ASSERT_EQ(tone(clips / (cafe + ".wav")), 0);
  std::filesystem::last_write_time(
      clips / (cafe + ".wav"),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

  RunningProgram program(clips);
  const std::string& window = program.window;
  ASSERT_FALSE(window.empty()) << "the window did not open";
  drop_onto_editor(window, file_uri(folder.path() / earlier));
  std::optional<Shot> imported;
  ASSERT_TRUE(kovra::test::eventually([&] {
    imported = screenshot(window, folder.path() / "imported.png");
    return imported && save_file_pixels(*imported) > 800;
  })) << "the structured file is the loaded clip";
  drop_onto_editor(window, file_uri(folder.path() / kovra::path_from_utf8(piano + ".wav")));
  // SAVE only once the editor names the new file: a click taken in the frame that takes the drop
  // starts saving the clip before it, and the drop is then refused as the editor is busy.
  EXPECT_TRUE(kovra::test::eventually([&] {
    const auto shot = screenshot(window, folder.path() / "second.png");
    return shot && file_line_pixels(*shot) != file_line_pixels(*imported);
  })) << "the file without metadata is the loaded clip";
  EXPECT_TRUE(saved_as(window, clips, piano + "__other__one-shot__120bpm__no-key__001.wav"));
  screenshot(window, KOVRA_BINARY_DIR "/drop_without_metadata.png");

  // The saved file now leads the list; the two rows below it: Amber-Wave, then the cafe.
  for (const int row_y : {177, 227}) {
    shell("xdotool mousemove --window " + window + " 1009 " + std::to_string(row_y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shell("xdotool mousemove --window " + window + " 968 " + std::to_string(row_y + 16) +
          " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(saved_as(window, clips, cafe + "__other__one-shot__120bpm__no-key__001.wav"));
  screenshot(window, KOVRA_BINARY_DIR "/load_without_metadata.png");
  EXPECT_FALSE(
      std::filesystem::exists(clips / "Amber-Wave__other__one-shot__120bpm__no-key__002.wav"));
  const auto result = program.stop();
  EXPECT_TRUE(result.stopped) << result.err;
}

// "RMS lev dB" of a file, or of the difference of two files, as sox measures it.
double sox_rms_db(const std::string& inputs) {
  const std::string out = shell("sox " + inputs + " -n stats 2>&1 | awk '/RMS lev dB/ {print $4}'");
  return out.empty() ? 0.0 : std::stod(out);
}

ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A 44.1 kHz file on the 48 kHz device: read in at 48 kHz, written back at 44.1 kHz by "SAVE
// FILE" without an edit, it must sound as it did. Two files, one after the other, in one run.
TEST(DropImportProgram, AnImportedFileAtAnotherRateIsWrittenBackAsItWas) {
  if (environment_missing()) GTEST_SKIP() << "needs tests/env/with-x and tests/env/with-pulse";
  testing::TempFolder folder;
  const auto clips = folder.path() / "clips";
  std::filesystem::create_directories(clips);
  RunningProgram program(clips);
  const std::string& window = program.window;
  ASSERT_FALSE(window.empty()) << "the window did not open";

  for (const int hz : {15000, 1000}) {
    SCOPED_TRACE(hz);
    const std::string name = "tone" + std::to_string(hz);
    const auto wav = folder.path() / (name + ".wav");
    const auto original = folder.path() / (name + "-original.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + wav.string() + "' synth 1 sine " +
                           std::to_string(hz) + " vol 0.5")
                              .c_str()),
              0);
    std::filesystem::copy_file(wav, original);
    const ino_t before = inode_of(wav);
    drop_onto_editor(window, "file://" + wav.string());
    ASSERT_TRUE(kovra::test::eventually([&] {
      const auto shot = screenshot(window, folder.path() / "imported.png");
      return shot && save_file_pixels(*shot) > 800;
    })) << "the dropped file is the loaded clip";
    shell("xdotool mousemove --window " + window + " 719 218 click 1");
    ASSERT_TRUE(kovra::test::eventually([&] { return header_dimmed(window, "overwrite.png"); }));
    shell("xdotool mousemove --window " + window + " 406 354 click 1");
    ASSERT_TRUE(kovra::test::eventually([&] { return inode_of(wav) != before; }))
        << "OVERWRITE replaced the file";

    EXPECT_EQ(shell("soxi -r '" + wav.string() + "'"), "44100");
    EXPECT_EQ(shell("soxi -b '" + wav.string() + "'"), "16");
    EXPECT_EQ(shell("soxi -s '" + wav.string() + "'"), "44100") << "the same length in frames";
    const double level = sox_rms_db("'" + original.string() + "'");
    EXPECT_NEAR(sox_rms_db("'" + wav.string() + "'"), level, 0.1) << "the level is kept";
    const double residual =
        sox_rms_db("-m -v 1 '" + original.string() + "' -v -1 '" + wav.string() + "'") - level;
    std::printf("%d Hz: written back at %.2f dB against %.2f dB, residual %.1f dB\n", hz,
                sox_rms_db("'" + wav.string() + "'"), level, residual);
    if (hz == 1000) {
      EXPECT_LT(residual, -80.0);
    }
  }
  const auto result = program.stop();
  EXPECT_TRUE(result.stopped) << result.err;
}

}  // namespace
}  // namespace quorvane

// ctest-labels: gui
// The program's default run as a user meets it, under a private X server with the software
// Vulkan driver (tests/env/with-x) and the private PulseAudio server (tests/env/with-pulse):
// its window opens with the editor drawn, the capture shortcuts change the title and start
// capture, Space starts the transport, and the window manager's close request ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/window/window.hpp"
#include "platform/window/x11/library.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/subprocess.hpp"

namespace {

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";
const std::string kScreenshot = KOVRA_BINARY_DIR "/window_program_test.png";

std::string shell(const std::string& command) {
  std::string out = kovra::test::shell_output(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string title_of(const std::string& window) {
  return shell("xprop -id " + window + " _NET_WM_NAME 2>/dev/null");
}

std::string pixel(const std::string& file, int x, int y) {
  return shell("convert " + file + " -format '%[pixel:p{" + std::to_string(x) + "," +
               std::to_string(y) + "}]' info:");
}

// What a window manager sends when the user closes a window.
void send_close_request(std::uint64_t window) {
  auto lib = kovra::window::x11_library();
  ASSERT_TRUE(lib.ok());
  Display* display = (*lib)->XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = (*lib)->XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>((*lib)->XInternAtom(display, "WM_DELETE_WINDOW", False));
  (*lib)->XSendEvent(display, window, False, NoEventMask, &event);
  (*lib)->XFlush(display);
  (*lib)->XCloseDisplay(display);
}

TEST(WindowProgram, OpensDrawsTakesShortcutsAndEndsOnCloseRequest) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  ASSERT_FALSE(kovra::window::window_system_unavailable()) << "run under tests/env/with-x";
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_", "KOVRA_SCALE"};
  options.timeout = std::chrono::seconds(90);
  // Watches what the program says while it runs, without stopping it.
  std::mutex err_mutex;
  std::string err_so_far;
  options.stop_when = [&](const std::string& err) {
    std::lock_guard lock(err_mutex);
    err_so_far = err;
    return false;
  };
  auto said = [&](const std::string& text) {
    std::lock_guard lock(err_mutex);
    return err_so_far.find(text) != std::string::npos;
  };
  auto run = std::async(std::launch::async,
                        [&] { return kovra::test::run_process(kProgram, {"-v"}, options); });

  const std::string window =
      shell("timeout 30 xdotool search --sync --name '^Quorvane-Recorder$' | head -n1");
  ASSERT_FALSE(window.empty()) << "the window did not open";
  EXPECT_EQ(title_of(window), "_NET_WM_NAME(UTF8_STRING) = \"Quorvane-Recorder\"");
  EXPECT_EQ(shell("xwininfo -id " + window + " | grep -E 'Width|Height' | tr -d ' '"),
            "Width:1040\nHeight:600");

  // The editor paints its header strip over its panel background; a window with nothing drawn
  // would be black.
  ASSERT_TRUE(kovra::test::eventually(
      [&] {
        shell("import -window " + window + " " + kScreenshot);
        return pixel(kScreenshot, 700, 20) == "srgb(18,22,36)";
      },
      std::chrono::seconds(20)))
      << "header pixel: " << pixel(kScreenshot, 700, 20);
  EXPECT_EQ(pixel(kScreenshot, 930, 400), "srgb(11,13,20)");

  shell("xdotool windowfocus --sync " + window + " key ctrl+d");
  EXPECT_TRUE(kovra::test::eventually([&] {
    return title_of(window) == "_NET_WM_NAME(UTF8_STRING) = \"Quorvane-Recorder — Desktop Audio\"";
  })) << title_of(window);
  EXPECT_TRUE(kovra::test::eventually([&] {
    return said("Capture: DesktopOutput via kovra_test.monitor");
  })) << "desktop capture did not start";
  EXPECT_NE(shell("pactl list source-outputs 2>/dev/null").find("quorvane_recorder_standalone"),
            std::string::npos)
      << "the capture stream records";

  shell("xdotool key ctrl+i");
  EXPECT_TRUE(kovra::test::eventually([&] {
    return title_of(window) ==
           "_NET_WM_NAME(UTF8_STRING) = \"Quorvane-Recorder — Mic / Audio Input\"";
  })) << title_of(window);

  shell("xdotool key space");
  EXPECT_TRUE(kovra::test::eventually([&] { return said("transport: playing\n"); }));
  send_close_request(std::stoull(window));

  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const kovra::test::ProcessResult result = run.get();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("capture source: DesktopOutput (request)\n"), std::string::npos)
      << result.err;
  const std::string goodbye = "Goodbye!\n";
  ASSERT_GE(result.err.size(), goodbye.size());
  EXPECT_EQ(result.err.substr(result.err.size() - goodbye.size()), goodbye) << result.err;
}

}  // namespace

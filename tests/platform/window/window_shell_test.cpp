// ctest-labels: gui tsan
// The X11 window shell under a private X server (tests/env/with-x): window threads, the first
// resize, frame ticks, keys by physical position with their text, pointer and wheel events in
// logical points, keys the top-level window ignores reaching its child, close requests, the
// UTF-8 title, and files dragged in with the XDND protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window.hpp"
#include "platform/window/x11/library.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/window_recorder.hpp"
#include "tests/support/xdnd_drag_source.hpp"

namespace kovra::window {
namespace {

using test::DragSource;
using test::eventually;

using Recorder = test::WindowRecorder;
using test::recording;

std::string run(const std::string& command) {
  auto result = test::run_process("/bin/sh", {"-c", command});
  return result.out;
}

// The test's own connection, for what a window manager or another program would do.
struct TestDisplay {
  const X11Library* lib = nullptr;
  Display* display = nullptr;
  TestDisplay() {
    auto loaded = x11_library();
    if (loaded) lib = *loaded;
    if (lib) display = lib->XOpenDisplay(nullptr);
  }
  ~TestDisplay() {
    if (display) lib->XCloseDisplay(display);
  }
  void send_close(std::uint64_t window) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = lib->XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(lib->XInternAtom(display, "WM_DELETE_WINDOW", False));
    lib->XSendEvent(display, window, False, NoEventMask, &event);
    lib->XFlush(display);
  }
};

class WindowShell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (window_system_unavailable())
      GTEST_SKIP() << "needs an X server (run under tests/env/with-x)";
    unsetenv("KOVRA_SCALE");
  }

  // A window a failed test left open is asked to close, so the failure ends the test
  // instead of hanging it on the window thread.
  void TearDown() override {
    for (auto& [recorder, done] : tops_) {
      if (!done.valid() || done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        continue;
      x.send_close(recorder->x11_window);
      done.wait_for(std::chrono::seconds(10));
    }
  }

  // Recorders live as long as the fixture: a window left open still reports to its recorder.
  Recorder& make_recorder() { return recorders_.emplace_back(); }

  // Opens a top-level window on a background thread; the future ends with open_window.
  std::future<Status>& open_top(Recorder& recorder, WindowOptions options) {
    auto done = std::async(std::launch::async, [&recorder, options] {
      return open_window(options, recording(recorder));
    });
    EXPECT_TRUE(eventually([&] { return recorder.x11_window.load() != 0; }));
    return tops_.emplace_back(&recorder, std::move(done)).second;
  }

  TestDisplay x;

 private:
  std::list<Recorder> recorders_;
  std::list<std::pair<Recorder*, std::future<Status>>> tops_;
};

TEST_F(WindowShell, TopLevelReportsItsSizeTicksFramesAndEndsOnACloseRequest) {
  setenv("KOVRA_SCALE", "1.5", 1);
  Recorder& recorder = make_recorder();
  auto& done = open_top(recorder, {"Title — Desktop Audio", 400, 300, std::nullopt});
  ASSERT_TRUE(eventually([&] { return !recorder.of<WindowResized>().empty(); }));
  const WindowResized first = recorder.of<WindowResized>().front();
  EXPECT_EQ(first.physical_width, 600u);
  EXPECT_EQ(first.physical_height, 450u);
  EXPECT_DOUBLE_EQ(first.scale, 1.5);
  EXPECT_DOUBLE_EQ(first.logical_width, 400.0);

  // Frames arrive every 15 ms: about 20 in 300 ms (fewer on a loaded machine), never a burst:
  // at most one more than the time that passed holds (the sleep itself may run long).
  const auto start = std::chrono::steady_clock::now();
  const int before = recorder.frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int ticks = recorder.frames - before;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(ticks, 4);
  EXPECT_LE(ticks, elapsed / std::chrono::milliseconds(15) + 2);

  const std::string id = std::to_string(recorder.x11_window.load());
  EXPECT_EQ(run("xprop -id " + id + " _NET_WM_NAME"),
            "_NET_WM_NAME(UTF8_STRING) = \"Title — Desktop Audio\"\n");
  EXPECT_EQ(run("xprop -id " + id + " WM_NAME"), "WM_NAME(STRING) = \"Title - Desktop Audio\"\n");

  x.send_close(recorder.x11_window);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(done.get().ok());
  EXPECT_EQ(recorder.of<WindowWillClose>().size(), 1u);
}

TEST_F(WindowShell, KeysArriveByPhysicalPositionAndIgnoredOnesReachTheChild) {
  Recorder& top = make_recorder();
  top.key_answer = EventStatus::Ignored;
  auto& done = open_top(top, {"keys", 300, 200, std::nullopt});
  Recorder& inner = make_recorder();
  auto child = open_child_window(top.x11_window, {"child", 300, 200, 1.0}, recording(inner));
  ASSERT_TRUE(child.ok()) << child.error();
  const std::string id = std::to_string(top.x11_window.load());
  run("xdotool windowfocus --sync " + id + " key ctrl+d shift+a semicolon");

  ASSERT_TRUE(eventually([&] { return inner.of<KeyboardEvent>().size() >= 6; }));
  const auto keys = top.of<KeyboardEvent>();
  std::vector<KeyboardEvent> presses;
  for (const auto& k : keys) {
    if (k.pressed && k.key != Key::ControlLeft && k.key != Key::ShiftLeft) presses.push_back(k);
  }
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0].key, Key::D);
  EXPECT_TRUE(presses[0].modifiers.ctrl);
  EXPECT_EQ(presses[1].key, Key::A);
  EXPECT_TRUE(presses[1].modifiers.shift);
  EXPECT_EQ(presses[1].text, "A");
  EXPECT_EQ(presses[2].key, Key::Semicolon);
  EXPECT_EQ(presses[2].text, ";");
  EXPECT_FALSE(presses[2].repeat);
  // The child received the same keys, in order, because the top-level ignored them.
  EXPECT_EQ(inner.of<KeyboardEvent>().size(), keys.size());

  (*child)->close();
  x.send_close(top.x11_window);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(WindowShell, ChildWindowGetsPointerAndWheelInLogicalPoints) {
  Recorder& top = make_recorder();
  auto& done = open_top(top, {"pointer", 400, 300, 2.0});
  Recorder& inner = make_recorder();
  auto child = open_child_window(top.x11_window, {"child", 400, 300, 2.0}, recording(inner));
  ASSERT_TRUE(child.ok()) << child.error();
  ASSERT_TRUE(eventually([&] { return !inner.of<WindowResized>().empty(); }));
  const std::string id = std::to_string(inner.x11_window.load());
  run("xdotool mousemove --window " + id + " 100 60 click 1 click 5 click 3");

  ASSERT_TRUE(eventually([&] { return inner.of<ButtonReleased>().size() >= 2; }));
  const auto moves = inner.of<PointerMoved>();
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().position, (Point{50.0, 30.0}));
  const auto presses = inner.of<ButtonPressed>();
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0].button, MouseButton::Left);
  EXPECT_EQ(presses[1].button, MouseButton::Right);
  const auto wheels = inner.of<WheelScrolled>();
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(wheels[0].unit, WheelScrolled::Unit::Lines);
  EXPECT_EQ(wheels[0].dy, -1.0);

  (*child)->close();
  x.send_close(top.x11_window);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(WindowShell, FilesDraggedOntoTheWindowReachTheChildAsHoveredAndDropped) {
  Recorder& top = make_recorder();
  auto& done = open_top(top, {"drop", 400, 300, std::nullopt});
  Recorder& inner = make_recorder();
  auto child = open_child_window(top.x11_window, {"child", 400, 300, 1.0}, recording(inner));
  ASSERT_TRUE(child.ok()) << child.error();
  ASSERT_TRUE(eventually([&] { return !inner.of<WindowResized>().empty(); }));

  DragSource drag(x.lib, x.display, "file:///tmp/take%201.wav\r\nfile:///tmp/b.wav\r\n");
  const std::uint64_t target = top.x11_window;
  const std::uint64_t proxy = drag.proxy_of(target);
  ASSERT_EQ(proxy, inner.x11_window.load()) << "the child receives drops for its window";
  const long uri_list = static_cast<long>(drag.atom("text/uri-list"));
  const long copy = static_cast<long>(drag.atom("XdndActionCopy"));
  drag.send(proxy, target, "XdndEnter", 5L << 24, uri_list, 0, 0);
  drag.send(proxy, target, "XdndPosition", 0, (40L << 16) | 30, CurrentTime, copy);
  const auto status = drag.await("XdndStatus");
  ASSERT_TRUE(status);
  EXPECT_EQ(*status & 1, 1) << "the drop is accepted";
  ASSERT_TRUE(eventually([&] { return !inner.of<DragEntered>().empty(); }));
  const std::vector<std::filesystem::path> files = {"/tmp/take 1.wav", "/tmp/b.wav"};
  EXPECT_EQ(inner.of<DragEntered>()[0].files, files);
  EXPECT_EQ(inner.of<DragEntered>()[0].position, (Point{40.0, 30.0}));

  drag.send(proxy, target, "XdndDrop", 0, CurrentTime, 0, 0);
  const auto finished = drag.await("XdndFinished");
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished & 1, 1);
  ASSERT_EQ(inner.of<DragDropped>().size(), 1u);
  EXPECT_EQ(inner.of<DragDropped>()[0].files, files);

  (*child)->close();
  x.send_close(top.x11_window);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace kovra::window

// ctest-labels: gui wine
// The Win32 window shell under wine with a private X server: the top-level window's title and
// client size, frames, keys by scan code with the text they type, character pairs, pointer,
// buttons and wheel in logical points, keys the top-level window ignores reaching the child on
// the same thread, deferred resizes, DPI changes, handler failures, the end on a close, whether
// a window shows (not while it or its top-level window is hidden or minimised), and
// the size rules a top-level window keeps while its frame is dragged.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/text.hpp"
#include "platform/window/win32/ole_drag.hpp"
#include "platform/window/win32/sizing.hpp"
#include "platform/window/window.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/win32_process.hpp"
#include "tests/support/window_recorder.hpp"

namespace kovra::window {
namespace {

using Recorder = test::WindowRecorder;
using test::eventually;
using test::recording;

HWND hwnd_of(const Recorder& recorder) {
  return static_cast<HWND>(recorder.win32_window.load());
}

LPARAM key_lparam(unsigned scan_code, bool released) {
  unsigned long bits = 1u | (scan_code << 16);
  if (released) bits |= (1ul << 30) | (1ul << 31);
  return static_cast<LPARAM>(bits);
}

void post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  ASSERT_TRUE(PostMessageW(hwnd, message, wparam, lparam));
}

SIZE client_size(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

class Win32WindowShell : public ::testing::Test {
 protected:
  void SetUp() override { _putenv("KOVRA_SCALE="); }

  // A window a failed test left open is asked to close, so the failure ends the test instead
  // of hanging it on the window's thread.
  void TearDown() override {
    for (auto& [recorder, done] : tops_) {
      if (!done.valid() || done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        continue;
      PostMessageW(hwnd_of(*recorder), WM_CLOSE, 0, 0);
      done.wait_for(std::chrono::seconds(10));
    }
  }

  Recorder& make_recorder() { return recorders_.emplace_back(); }

  // Opens a top-level window on a background thread, which becomes its window thread; the
  // future ends with open_window. `build` may open children from inside the builder.
  std::future<Status>& open_top(Recorder& recorder, WindowOptions options,
                                std::function<void(Window&)> also = {}) {
    auto done = std::async(std::launch::async, [&recorder, options, also] {
      HandlerBuilder record = recording(recorder);
      return open_window(options, [record, also](Window& window) {
        auto handler = record(window);
        if (also) also(window);
        return handler;
      });
    });
    // Once frames come, the handler is built and the loop runs.
    EXPECT_TRUE(eventually([&] { return recorder.frames.load() > 0; }));
    return tops_.emplace_back(&recorder, std::move(done)).second;
  }

  // open_top, whose builder also opens a child window of the same size on the window's thread.
  std::future<Status>& open_top_with_child(Recorder& top, Recorder& inner, WindowOptions options,
                                           std::unique_ptr<ChildWindow>& child) {
    return open_top(top, options, [&inner, &child, options](Window& window) {
      WindowOptions child_options = options;
      child_options.title = "child";
      auto opened =
          open_child_window(reinterpret_cast<std::uintptr_t>(window.native().win32_window),
                            child_options, recording(inner));
      if (opened) child = std::move(*opened);
    });
  }

  void close_top(Recorder& recorder, std::future<Status>& done) {
    post(hwnd_of(recorder), WM_CLOSE, 0, 0);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(done.get().ok());
  }

 private:
  std::list<Recorder> recorders_;
  std::list<std::pair<Recorder*, std::future<Status>>> tops_;
};

TEST_F(Win32WindowShell, TopLevelHasItsTitleAndSizeTicksFramesAndEndsWhenClosed) {
  Recorder& recorder = make_recorder();
  auto& done = open_top(recorder, {"Quorvane-Recorder", 400, 300, 2.0});
  const HWND hwnd = hwnd_of(recorder);
  ASSERT_TRUE(eventually([&] { return !recorder.of<WindowResized>().empty(); }));
  const WindowResized first = recorder.of<WindowResized>().front();
  EXPECT_EQ(first.physical_width, 800u);
  EXPECT_EQ(first.physical_height, 600u);
  EXPECT_DOUBLE_EQ(first.scale, 2.0);
  EXPECT_DOUBLE_EQ(first.logical_width, 400.0);
  EXPECT_DOUBLE_EQ(first.logical_height, 300.0);

  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_EQ(win32::narrow(title), "Quorvane-Recorder");
  EXPECT_EQ(client_size(hwnd).cx, 800);
  EXPECT_EQ(client_size(hwnd).cy, 600);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetParent(hwnd), nullptr);

  // Frames every 15 ms: never a burst, and not stalled while no message comes.
  const auto start = std::chrono::steady_clock::now();
  const int before = recorder.frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int ticks = recorder.frames - before;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(ticks, 4);
  EXPECT_LE(ticks, elapsed / std::chrono::milliseconds(15) + 2);

  // Closing is not offered to the handler: the loop ends, the handler goes, then the window.
  close_top(recorder, done);
  EXPECT_TRUE(recorder.released);
  EXPECT_TRUE(recorder.of<WindowWillClose>().empty());
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Win32WindowShell, ScaleFollowsTheWindowsDpiUnlessFixed) {
  Recorder& recorder = make_recorder();
  auto& done = open_top(recorder, {"dpi", 400, 300, std::nullopt});
  const HWND hwnd = hwnd_of(recorder);
  ASSERT_TRUE(eventually([&] { return !recorder.of<WindowResized>().empty(); }));
  const double system = GetDpiForWindow(hwnd) / 96.0;
  EXPECT_DOUBLE_EQ(recorder.of<WindowResized>().front().scale, system);

  // Moved to a 144 dpi monitor: the suggested rectangle is taken and the new factor reported.
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  RECT suggested{outer.left, outer.top, outer.left + 700, outer.top + 500};
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  ASSERT_TRUE(eventually([&] { return recorder.of<WindowResized>().back().scale == 1.5; }));
  const WindowResized after = recorder.of<WindowResized>().back();
  EXPECT_EQ(after.physical_width, static_cast<std::uint32_t>(client_size(hwnd).cx));
  EXPECT_DOUBLE_EQ(after.logical_width, after.physical_width / 1.5);

  close_top(recorder, done);
}

TEST_F(Win32WindowShell, KeysByPositionWithTextReachTheChildWhenTheTopLevelIgnoresThem) {
  Recorder& top = make_recorder();
  Recorder& inner = make_recorder();
  top.key_answer = EventStatus::Ignored;
  std::unique_ptr<ChildWindow> child;
  auto& done = open_top_with_child(top, inner, {"keys", 300, 200, 1.0}, child);
  ASSERT_NE(inner.win32_window.load(), nullptr);
  const HWND hwnd = hwnd_of(top);
  const HWND child_hwnd = hwnd_of(inner);
  EXPECT_EQ(GetParent(child_hwnd), hwnd);
  EXPECT_EQ(GetWindowThreadProcessId(child_hwnd, nullptr), GetWindowThreadProcessId(hwnd, nullptr))
      << "the child shares its parent's thread and loop";

  // The scan code decides the key (a French layout's Q at the US A position is A); the text
  // is what the virtual key types.
  post(hwnd, WM_KEYDOWN, 'Q', key_lparam(0x1e, false));
  post(hwnd, WM_KEYUP, 'Q', key_lparam(0x1e, true));
  post(hwnd, WM_KEYDOWN, VK_SPACE, key_lparam(0x39, false));
  post(hwnd, WM_KEYDOWN, VK_SPACE, key_lparam(0x39, false) | (LPARAM{1} << 30));
  ASSERT_TRUE(eventually([&] { return inner.of<KeyboardEvent>().size() >= 4; }));
  // A character outside the BMP comes as two messages (here to the child, which has the
  // keyboard after a click) and arrives as one text, at the top-level window first.
  post(child_hwnd, WM_CHAR, 0xd83d, 1);
  post(child_hwnd, WM_CHAR, 0xde00, 1);
  ASSERT_TRUE(eventually([&] { return inner.of<KeyboardEvent>().size() >= 5; }));
  const auto keys = top.of<KeyboardEvent>();
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].key, Key::A);
  EXPECT_TRUE(keys[0].pressed);
  EXPECT_EQ(keys[0].text, "q");
  EXPECT_EQ(keys[1].key, Key::A);
  EXPECT_FALSE(keys[1].pressed);
  EXPECT_EQ(keys[1].text, "");
  EXPECT_EQ(keys[2].key, Key::Space);
  EXPECT_EQ(keys[2].text, " ");
  EXPECT_FALSE(keys[2].repeat);
  EXPECT_TRUE(keys[3].repeat);
  EXPECT_EQ(keys[4].key, Key::Unknown);
  EXPECT_EQ(keys[4].text, "\xf0\x9f\x98\x80");
  // The child got the same keys, in order, because the top-level window ignored them.
  const auto forwarded = inner.of<KeyboardEvent>();
  ASSERT_EQ(forwarded.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(forwarded[i].key, keys[i].key);
    EXPECT_EQ(forwarded[i].text, keys[i].text);
  }

  // A key the top-level window takes stays there.
  top.key_answer = EventStatus::Captured;
  post(child_hwnd, WM_KEYDOWN, 'S', key_lparam(0x1f, false));
  ASSERT_TRUE(eventually([&] { return top.of<KeyboardEvent>().size() == 6; }));
  EXPECT_EQ(top.of<KeyboardEvent>().back().key, Key::S);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(inner.of<KeyboardEvent>().size(), 5u);

  close_top(top, done);
  EXPECT_TRUE(inner.released) << "the child went with its parent";
}

TEST_F(Win32WindowShell, KeysAndClicksFromTheXServerArriveThroughWine) {
  Recorder& recorder = make_recorder();
  auto& done = open_top(recorder, {"x-input", 300, 200, 1.0});
  ASSERT_TRUE(
      test::run_program("/usr/bin/xdotool search --sync --name ^x-input$ windowfocus --sync "
                        "key a shift+semicolon space mousemove --window %1 120 80 click 1")
          .has_value());
  ASSERT_TRUE(eventually([&] { return recorder.of<ButtonReleased>().size() == 1; }));
  std::vector<KeyboardEvent> presses;
  for (const auto& key : recorder.of<KeyboardEvent>()) {
    if (key.pressed && key.key != Key::ShiftLeft) presses.push_back(key);
  }
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0].key, Key::A);
  EXPECT_EQ(presses[0].text, "a");
  EXPECT_EQ(presses[1].key, Key::Semicolon);
  EXPECT_TRUE(presses[1].modifiers.shift);
  EXPECT_EQ(presses[1].text, ":");
  EXPECT_EQ(presses[2].key, Key::Space);
  EXPECT_EQ(presses[2].text, " ");
  ASSERT_FALSE(recorder.of<PointerMoved>().empty());
  EXPECT_EQ(recorder.of<PointerMoved>().back().position, (Point{120.0, 80.0}));
  EXPECT_EQ(recorder.of<ButtonPressed>().at(0).button, MouseButton::Left);
  close_top(recorder, done);
}

TEST_F(Win32WindowShell, PointerButtonsAndWheelArriveInLogicalPoints) {
  Recorder& top = make_recorder();
  Recorder& inner = make_recorder();
  std::unique_ptr<ChildWindow> child;
  auto& done = open_top_with_child(top, inner, {"pointer", 400, 300, 2.0}, child);
  ASSERT_NE(inner.win32_window.load(), nullptr);
  const HWND hwnd = hwnd_of(top);
  const HWND child_hwnd = hwnd_of(inner);

  post(child_hwnd, WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(100, 60));
  post(child_hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 60));
  post(child_hwnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 60));
  post(child_hwnd, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, MAKELPARAM(100, 60));
  post(child_hwnd, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), MAKELPARAM(100, 60));
  post(child_hwnd, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(100, 60));
  // The wheel reaches the window with the keyboard focus; the top-level window hands it to
  // the child under the pointer (screen coordinates).
  POINT at{100, 60};
  ClientToScreen(child_hwnd, &at);
  post(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(at.x, at.y));
  post(child_hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 2 * WHEEL_DELTA), MAKELPARAM(at.x, at.y));
  post(child_hwnd, WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), MAKELPARAM(at.x, at.y));
  ASSERT_TRUE(eventually([&] { return inner.of<WheelScrolled>().size() >= 3; }));

  // (The real pointer may be over the window too: its own moves come in between.)
  const auto moves = inner.of<PointerMoved>();
  EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [](const PointerMoved& move) {
    return move.position == Point{50.0, 30.0} && move.modifiers.shift;
  }));
  EXPECT_FALSE(inner.of<PointerEntered>().empty());
  const auto presses = inner.of<ButtonPressed>();
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0].button, MouseButton::Left);
  EXPECT_EQ(presses[1].button, MouseButton::Right);
  EXPECT_TRUE(presses[1].modifiers.ctrl);
  EXPECT_EQ(presses[2].button, MouseButton::Back);
  const auto releases = inner.of<ButtonReleased>();
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[0].button, MouseButton::Left);
  EXPECT_EQ(releases[1].button, MouseButton::Forward);
  const auto wheels = inner.of<WheelScrolled>();
  ASSERT_EQ(wheels.size(), 3u);
  EXPECT_EQ(wheels[0].unit, WheelScrolled::Unit::Lines);
  EXPECT_EQ(wheels[0].dy, -1.0);
  EXPECT_EQ(wheels[1].dy, 2.0);
  EXPECT_EQ(wheels[2].dx, -0.5);
  EXPECT_TRUE(top.of<WheelScrolled>().empty());
  // A click gave the child the keyboard.
  EXPECT_TRUE(eventually([&] { return !inner.of<WindowFocused>().empty(); }));

  child->close();
  EXPECT_TRUE(inner.released);
  EXPECT_FALSE(IsWindow(child_hwnd));
  close_top(top, done);
}

// A drag-out started from inside the editor's frame runs OLE's own message loop until the drop,
// and the file dropped on the editor arrives there as drag events. (That no frame runs inside
// that loop is the editor handler's guard, tested with its render-thread presenter.)
TEST_F(Win32WindowShell, ADragOutFromAFrameDropsTheFileOnTheChild) {
  Recorder& top = make_recorder();
  Recorder& inner = make_recorder();
  std::atomic<bool> start{false};
  std::promise<Status> dragged;
  auto outcome = dragged.get_future();
  inner.on_frame = [&](Window&, int) {
    if (!start.exchange(false)) return;
    dragged.set_value(win32::start_native_drag("C:\\takes\\dropped take.wav"));
  };
  std::unique_ptr<ChildWindow> child;
  auto& done = open_top_with_child(top, inner, {"drag", 400, 300, 1.0}, child);
  ASSERT_NE(inner.win32_window.load(), nullptr);
  const HWND child_hwnd = hwnd_of(inner);
  // With the pointer over the editor and no button held, the drag drops there at once.
  POINT at{200, 150};
  ClientToScreen(child_hwnd, &at);
  ASSERT_TRUE(SetCursorPos(at.x, at.y));
  start = true;
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const Status st = outcome.get();
  EXPECT_TRUE(st.ok()) << st.error();

  const std::vector<std::filesystem::path> files{L"C:\\takes\\dropped take.wav"};
  const auto entered = inner.of<DragEntered>();
  EXPECT_TRUE(std::any_of(entered.begin(), entered.end(),
                          [&](const DragEntered& enter) { return enter.files == files; }));
  // (Suites running beside this one may drag over the same screen: only this drop is looked for.)
  const auto drops = inner.of<DragDropped>();
  EXPECT_TRUE(std::any_of(drops.begin(), drops.end(), [&](const DragDropped& drop) {
    return drop.files == files && drop.position == Point{200.0, 150.0};
  }));
  EXPECT_TRUE(top.of<DragDropped>().empty()) << "only the editor takes files";

  child->close();
  close_top(top, done);
}

TEST_F(Win32WindowShell, ResizeAskedFromAHandlerIsReportedOnceTheHandlerHasReturned) {
  Recorder& recorder = make_recorder();
  std::atomic<bool> reported_inside{false};
  recorder.on_frame = [&](Window& window, int frame) {
    if (frame != 3) return;
    const std::size_t before = recorder.of<WindowResized>().size();
    window.resize(500, 250);
    reported_inside = recorder.of<WindowResized>().size() != before;
  };
  auto& done = open_top(recorder, {"resize", 400, 300, 1.0});
  ASSERT_TRUE(eventually([&] { return recorder.of<WindowResized>().size() >= 2; }));
  const WindowResized resized = recorder.of<WindowResized>().back();
  EXPECT_EQ(resized.physical_width, 500u);
  EXPECT_EQ(resized.physical_height, 250u);
  EXPECT_FALSE(reported_inside);
  EXPECT_EQ(client_size(hwnd_of(recorder)).cx, 500);
  close_top(recorder, done);
}

TEST_F(Win32WindowShell, FailingHandlerEndsTheLoopWithThePanicLine) {
  Recorder& recorder = make_recorder();
  recorder.on_frame = [](Window&, int frame) {
    if (frame == 2) throw std::runtime_error("frame failed");
  };
  testing::internal::CaptureStderr();
  auto& done = open_top(recorder, {"panic", 200, 100, 1.0});
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(done.get().ok());
  EXPECT_EQ(err, "Window thread panicked: frame failed\n");
  EXPECT_TRUE(recorder.released);

  // So is a builder that fails: the open still returns normally.
  testing::internal::CaptureStderr();
  const Status status = open_window(
      {"no handler", 200, 100, 1.0},
      [](Window&) -> std::unique_ptr<WindowHandler> { throw std::runtime_error("cannot build"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Window thread panicked: cannot build\n");
  EXPECT_TRUE(status.ok());
}

// The editor's handler owns its render thread: closing the child window drops the handler while
// the window still shows, so nothing presents into a window being taken down.
TEST_F(Win32WindowShell, AClosedChildDropsItsHandlerBeforeItsWindowGoes) {
  Recorder& top = make_recorder();
  Recorder& inner = make_recorder();
  std::atomic<int> shown_at_release{-1};
  inner.on_release = [&] {
    shown_at_release = IsWindowVisible(static_cast<HWND>(inner.win32_window.load())) ? 1 : 0;
  };
  std::unique_ptr<ChildWindow> child;
  auto& done = open_top_with_child(top, inner, {"release", 300, 200, 1.0}, child);
  ASSERT_NE(inner.win32_window.load(), nullptr);
  const HWND child_hwnd = hwnd_of(inner);
  child->close();
  EXPECT_TRUE(inner.released);
  EXPECT_EQ(shown_at_release.load(), 1);
  EXPECT_FALSE(IsWindow(child_hwnd));
  close_top(top, done);
}

TEST_F(Win32WindowShell, ChildOpenedFromAnotherThreadRunsOnItsOwnAndClosesThere) {
  Recorder& top = make_recorder();
  auto& done = open_top(top, {"top", 300, 200, 1.0});
  Recorder& inner = make_recorder();
  auto child = open_child_window(reinterpret_cast<std::uintptr_t>(hwnd_of(top)),
                                 {"child", 200, 100, 1.0}, recording(inner));
  ASSERT_TRUE(child.ok()) << child.error();
  const HWND child_hwnd = hwnd_of(inner);
  EXPECT_EQ(GetParent(child_hwnd), hwnd_of(top));
  EXPECT_NE(GetWindowThreadProcessId(child_hwnd, nullptr),
            GetWindowThreadProcessId(hwnd_of(top), nullptr));
  ASSERT_TRUE(eventually([&] { return inner.frames > 2; }));
  EXPECT_EQ(client_size(child_hwnd).cx, 200);
  (*child)->close();
  EXPECT_TRUE(inner.released);
  EXPECT_FALSE(IsWindow(child_hwnd));
  close_top(top, done);

  EXPECT_FALSE(open_child_window(0, {"orphan", 10, 10, 1.0}, recording(inner)).ok());
}

TEST_F(Win32WindowShell, AWindowIsShownUnlessItOrTheWindowItSitsInIsHiddenOrMinimised) {
  Recorder& top = make_recorder();
  auto& done = open_top(top, {"top", 300, 200, 1.0});
  Recorder& inner = make_recorder();
  std::atomic<int> shown{-1};
  inner.on_frame = [&shown](Window& window, int) { shown = window.shown() ? 1 : 0; };
  auto child = open_child_window(reinterpret_cast<std::uintptr_t>(hwnd_of(top)),
                                 {"child", 200, 100, 1.0}, recording(inner));
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_TRUE(eventually([&] { return shown == 1; }));
  // A child of a minimised window is not iconic itself: its top-level window is.
  ShowWindow(hwnd_of(top), SW_MINIMIZE);
  EXPECT_TRUE(eventually([&] { return shown == 0; })) << "minimised";
  ShowWindow(hwnd_of(top), SW_RESTORE);
  EXPECT_TRUE(eventually([&] { return shown == 1; })) << "restored";
  ShowWindow(hwnd_of(inner), SW_HIDE);
  EXPECT_TRUE(eventually([&] { return shown == 0; })) << "hidden";
  (*child)->close();
  close_top(top, done);
}

SIZE outer_size(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

TEST_F(Win32WindowShell, ResizableEditorsWindowKeepsItsLimitsAndAspectWhileDragged) {
  // The recorder's editor: 1040 x 600, from 820 x 473 to 1920 x 1280, aspect 1040 : 600.
  const WindowSizing sizing{1, 1040, 600, 820, 473, 1920, 1280};
  Recorder& recorder = make_recorder();
  auto& done = open_top(recorder, {"sizing", 1040, 600, 1.0}, [&](Window& window) {
    apply_window_sizing(window.native(), sizing, true, false);
  });
  const HWND hwnd = hwnd_of(recorder);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
  EXPECT_NE(style & WS_MINIMIZEBOX, 0);
  EXPECT_NE(style & WS_THICKFRAME, 0);
  const SIZE frame{outer_size(hwnd).cx - client_size(hwnd).cx,
                   outer_size(hwnd).cy - client_size(hwnd).cy};

  MINMAXINFO info{};
  info.ptMaxTrackSize = {99999, 99999};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 820 + frame.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, 473 + frame.cy);
  EXPECT_EQ(info.ptMaxTrackSize.x, 1920 + frame.cx);
  EXPECT_EQ(info.ptMaxTrackSize.y, 1280 + frame.cy);

  // Any size change stays within the limits.
  SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(client_size(hwnd).cx, 820);
  EXPECT_EQ(client_size(hwnd).cy, 473);
  ASSERT_TRUE(
      eventually([&] { return recorder.of<WindowResized>().back().physical_width == 820; }));

  // Dragging the bottom edge to a client height of 700 makes the client 1213 wide.
  RECT dragged{10, 20, 10 + frame.cx + 1040, 20 + frame.cy + 700};
  EXPECT_TRUE(SendMessageW(hwnd, WM_SIZING, WMSZ_BOTTOM, reinterpret_cast<LPARAM>(&dragged)));
  EXPECT_EQ(dragged.right - dragged.left - frame.cx, 1213);
  EXPECT_EQ(dragged.bottom - dragged.top - frame.cy, 700);

  close_top(recorder, done);
}

TEST_F(Win32WindowShell, FixedEditorsWindowHasNoSizingFrameAndKeepsTheEditorsSize) {
  const WindowSizing sizing{0, 0, 0, 300, 200, 300, 200};
  Recorder& recorder = make_recorder();
  auto& done = open_top(recorder, {"fixed", 300, 200, 1.0}, [&](Window& window) {
    apply_window_sizing(window.native(), sizing, false, false);
  });
  const HWND hwnd = hwnd_of(recorder);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_EQ(client_size(hwnd).cx, 300);
  EXPECT_EQ(client_size(hwnd).cy, 200);
  SetWindowPos(hwnd, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(client_size(hwnd).cx, 300);
  EXPECT_EQ(client_size(hwnd).cy, 200);
  close_top(recorder, done);
}

}  // namespace
}  // namespace kovra::window

// ctest-labels: gui wine
// The menu bar on a real window under wine: the system's menus read back item by item
// (count, text, check and grey states) as each popup opens, commands sent as WM_COMMAND, the
// window grown by the bar so the client area keeps its size, and the real save dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/presets/preset_dialog.hpp"
#include "kovra-standalone/src/window/menu_bar.hpp"
#include "kovra-standalone/src/window/window_steps.hpp"
#include "platform/win32/text.hpp"
#include "platform/window/win32/sizing.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/menu_host.hpp"
#include "tests/support/win32_process.hpp"
#include "tests/support/window_recorder.hpp"

namespace kovra::standalone {
namespace {

using test::drain;

// What the window's own procedure answers to a WM_COMMAND that the menu's subclass passed on, and
// the command ids that reached it.
constexpr LRESULT kPassedOn = 0x7E57;
// Low words of the WM_COMMAND wParams that reached window_procedure, in order. It is shared by
// every window of the process, so a test clears it before the sends it checks.
std::vector<WORD> g_passed_on;

// Answers every WM_COMMAND with kPassedOn, so a SendMessage result shows whether the bar's
// subclass kept the command (the tests then see 0) or let it through to this procedure. All other
// messages get the default handling.
LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) {
    g_passed_on.push_back(LOWORD(wparam));
    return kPassedOn;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Registers the class only on the first call, through the static's initializer. The window is
// sized so its client area is 1040 by 600 with no menu (the FALSE given for a menu), which is the
// client size the bar must keep once installed. The window is never shown.
HWND make_window() {
  static const wchar_t* kClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"kovra-menu-test";
    RegisterClassW(&wc);
    return L"kovra-menu-test";
  }();
  RECT rect{0, 0, 1040, 600};
  AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
  return CreateWindowExW(0, kClass, L"menu", WS_OVERLAPPEDWINDOW, 0, 0, rect.right - rect.left,
                         rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

// One menu entry as read back; the defaulted == lets a test compare whole entries.
struct Item {
  std::string text;
  bool checked = false;
  bool greyed = false;
  bool popup = false;
  bool separator = false;
  bool operator==(const Item&) const = default;
};

// Reads a menu's items by position. Text goes into 256 wide characters, so a longer label comes
// back cut, and a separator's text is empty.
std::vector<Item> items_of(HMENU menu) {
  std::vector<Item> out;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    Item item;
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    item.popup = GetSubMenu(menu, i) != nullptr;
    // A popup's state carries its item count in the high byte, where MF_SEPARATOR sits.
    item.separator = !item.popup && (state & MF_SEPARATOR) != 0;
    item.checked = (state & MF_CHECKED) != 0;
    item.greyed = (state & MF_GRAYED) != 0;
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    item.text = win32::narrow(text);
    out.push_back(item);
  }
  return out;
}

// Separators become "-" so an expected list reads like the menu, e.g. {"Load", "-", "Previous
// Preset"}.
std::vector<std::string> texts_of(HMENU menu) {
  std::vector<std::string> out;
  for (const Item& item : items_of(menu)) out.push_back(item.separator ? "-" : item.text);
  return out;
}

// Returns the popup of the first item whose raw text equals text exactly, including accelerator
// text after a tab and doubled ampersands. It returns nullptr when no item matches or when the
// match has no popup.
HMENU submenu(HMENU menu, std::string_view text) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t label[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), label, 256, MF_BYPOSITION);
    if (win32::narrow(label) == text) return GetSubMenu(menu, i);
  }
  return nullptr;
}

SIZE client_size(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Each test starts with a fresh window and verbose output on, so commands log to stderr where a
// test can capture them. Tests that rebuild the window destroy the old one, and TearDown destroys
// the last.
class Win32MenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    set_verbose(true);
    hwnd_ = make_window();
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(hwnd_);
    set_verbose(false);
  }
  // Installs the bar on hwnd_ with a host from rig_ that has the given channel and MIDI port
  // counts. The ASSERT ends only this helper, not the calling test.
  void install(std::size_t channels = 2, std::size_t midi_ports = 1) {
    install_menu_bar(window::NativeWindow{nullptr, 0, hwnd_}, rig_.host(channels, midi_ports));
    bar_ = GetMenu(hwnd_);
    ASSERT_NE(bar_, nullptr);
  }
  HMENU settings() { return submenu(bar_, "Settings"); }
  HMENU presets() { return submenu(bar_, "Presets"); }
  // Sends the WM_INITMENUPOPUP the system sends before it shows a popup, so items whose state
  // depends on the host are refreshed before a test reads them.
  HMENU open(HMENU popup) {
    SendMessageW(hwnd_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    return popup;
  }
  // Opens a Settings submenu by its label; a label that is not there sends the message with a null
  // menu.
  HMENU open(std::string_view label) { return open(submenu(settings(), label)); }
  // Sends a menu command as a click would, with notification code 0 in the high word, and returns
  // the window's answer.
  LRESULT choose(std::uint16_t id) { return SendMessageW(hwnd_, WM_COMMAND, id, 0); }

  test::MenuHostRig rig_;
  HWND hwnd_ = nullptr;
  HMENU bar_ = nullptr;
};

// Installing the bar must grow the outer window by the bar's height: the client area is the same
// 1040 by 600 before and after.
TEST_F(Win32MenuBar, TheBarIsAttachedAndTheWindowGrowsByIt) {
  const SIZE before = client_size(hwnd_);
  install();
  EXPECT_EQ(texts_of(bar_), (std::vector<std::string>{"Settings", "Presets"}));
  EXPECT_EQ(client_size(hwnd_).cx, before.cx);
  EXPECT_EQ(client_size(hwnd_).cy, before.cy);
  EXPECT_EQ(texts_of(settings()),
            (std::vector<std::string>{"Capture Source", "Audio Output\tCtrl+O",
                                      "Computer Keyboard\tCtrl+K", "-", "Input Device",
                                      "Output Device", "-", "Input Channels", "Output Channels",
                                      "-", "Bus Layout", "-", "MIDI Input", "MIDI Channel"}));
  EXPECT_EQ(texts_of(presets()),
            (std::vector<std::string>{"Load", "-", "Previous Preset", "Next Preset", "-",
                                      "Save Preset", "Save Preset As..."}));
}

TEST_F(Win32MenuBar, ChannelMenusAndARouteChosenFromThem) {
  struct Case {
    std::size_t channels;
    std::vector<UINT> ids;
  };
  const Case cases[] = {{2, {0xC400, 0xC401, 0xC402, 0xC404}},
                        {4, {0xC400, 0xC401, 0xC405, 0xC402, 0xC404, 0xC406, 0xC408}}};
  // Each case rebuilds the window with its channel count and collects the Output Channels ids,
  // leaving out the 0 that separators give. The choice below therefore runs on the four-channel
  // window of the last case.
  for (const Case& c : cases) {
    DestroyWindow(hwnd_);
    hwnd_ = make_window();
    install(c.channels);
    const HMENU output = open("Output Channels");
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(output); ++i) {
      const UINT id = GetMenuItemID(output, i);
      if (id != 0) ids.push_back(id);
    }
    EXPECT_EQ(ids, c.ids) << c.channels;
  }
  // With verbose on, choosing 0xC405 logs the chosen layout and leaves 5 in the output route.
  // After the next open, 0xC405 is checked and 0xC400 is not.
  testing::internal::CaptureStderr();
  EXPECT_EQ(choose(0xC405), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "output channels: Stereo { base: 2 }\n");
  EXPECT_EQ(rig_.output_route->load(), 5u);
  const HMENU output = open("Output Channels");
  EXPECT_EQ(GetMenuState(output, 0xC405, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(output, 0xC400, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // With a single channel there is no channel submenu at all.
  DestroyWindow(hwnd_);
  hwnd_ = make_window();
  install(1);
  EXPECT_EQ(submenu(settings(), "Output Channels"), nullptr);
  EXPECT_EQ(submenu(settings(), "Input Channels"), nullptr);
}

TEST_F(Win32MenuBar, MidiPortSubmenusByPortCount) {
  // Each pair is a port count and the number of "MIDI Input" items expected. No ports still shows
  // one, and twenty are cut to sixteen, so the last window built has a Port 16 submenu.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 1}, {1, 1}, {3, 3}, {20, 16}};
  for (const auto& [ports, shown] : cases) {
    DestroyWindow(hwnd_);
    hwnd_ = make_window();
    install(2, ports);
    std::size_t found = 0;
    for (const std::string& text : texts_of(settings())) {
      if (text.starts_with("MIDI Input")) ++found;
    }
    EXPECT_EQ(found, shown) << ports;
  }
  EXPECT_NE(submenu(settings(), "MIDI Input - Port 16"), nullptr);
}

TEST_F(Win32MenuBar, LockedAudioOutputIsGreyAndItsCommandIgnored) {
  install();
  // The lock is set after install, so it reaches the item's text and its grey and check states
  // only through the WM_INITMENUPOPUP that open sends.
  rig_.speaker->feedback_lock = true;
  const HMENU s = open(settings());
  const std::vector<Item> items = items_of(s);
  EXPECT_EQ(items[1].text, "Audio Output (locked: Desktop Audio)\tCtrl+O");
  EXPECT_TRUE(items[1].greyed);
  EXPECT_TRUE(items[1].checked);
  // Choosing 0xC002 while the output is locked returns 0 and leaves output enabled.
  EXPECT_EQ(choose(0xC002), 0);
  EXPECT_TRUE(rig_.speaker->output_enabled);

  rig_.speaker->feedback_lock = false;
  EXPECT_FALSE(items_of(open(settings()))[1].greyed);
  // After 0xC003 the keyboard flag is false, and the third item reads unchecked without another
  // open.
  choose(0xC003);
  EXPECT_FALSE(rig_.keyboard->load());
  EXPECT_FALSE(items_of(settings())[2].checked);
}

TEST_F(Win32MenuBar, NamesWithAmpersandsRoundTripAndTheWholeNameIsChosen) {
  // Ampersands in device and preset names are doubled in the menu text, so Win32 does not take
  // them as mnemonics, while commands carry the names unchanged. Here 0xC201 and 0xC202 send
  // SwitchDevice for the second and third outputs.
  rig_.outputs = {"Speakers (USB)", "Rock & Roll", "Speakers"};
  rig_.preset_items = {{"Rock & Roll", "user-rr", "Rock & Roll", std::nullopt, true}};
  install();
  const HMENU outputs = open("Output Device");
  EXPECT_EQ(texts_of(outputs),
            (std::vector<std::string>{"Speakers (USB)", "Rock && Roll", "Speakers"}));
  choose(0xC201);
  choose(0xC202);
  const std::vector<OutputCommand> sent = drain(rig_.output_commands);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<SwitchDevice>(sent[0]).name, "Rock & Roll");
  EXPECT_EQ(std::get<SwitchDevice>(sent[1]).name, "Speakers");

  // Before any preset is loaded, 0xC703 is grey. Loading user-rr through 0xC800 names its file in
  // the Save Preset item and makes 0xC703 available.
  open(presets());
  EXPECT_EQ(GetMenuState(presets(), 0xC703, MF_BYCOMMAND) & MF_GRAYED,
            static_cast<UINT>(MF_GRAYED));
  choose(0xC800);
  EXPECT_EQ(rig_.loaded, std::vector<std::string>{"user-rr"});
  open(presets());
  EXPECT_EQ(texts_of(presets())[5], "Save Preset (Rock && Roll.kovrapreset)");
  EXPECT_EQ(GetMenuState(presets(), 0xC703, MF_BYCOMMAND) & MF_GRAYED, 0u);
  // The menu's commands stop at the menu; anything else goes on to the window.
  g_passed_on.clear();
  // 0xC201 belongs to the bar and returns 0 again. 0xC0FF does not, so it reaches window_procedure
  // and returns kPassedOn.
  EXPECT_EQ(choose(0xC201), 0);
  EXPECT_EQ(choose(0xC0FF), kPassedOn);
  EXPECT_EQ(g_passed_on, std::vector<WORD>{0xC0FF});
}

SIZE outer_size(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Rounds logical × dpi / 96 to the nearest integer, halves away from zero. At 144 dpi, 1040 gives
// 1560, and 473 gives 709.5, which rounds to 710.
std::int32_t physical(std::int32_t logical, UINT dpi) {
  return static_cast<std::int32_t>(std::lround(logical * static_cast<double>(dpi) / 96.0));
}

// The program's window-open step for the recorder's editor (menu bar, then its size rules and
// icon) on a real window at the DPI this process runs at: the editor keeps its client size with
// the bar above it, the limits are the editor's at that DPI plus the frame and bar, and a resize
// the editor asks for is a client size.
void check_window_at_process_dpi() {
  test::MenuHostRig rig;
  test::WindowRecorder recorder;
  // resized is written on the window's thread at frame 3 and read on this one, hence atomic. The
  // 1100 by 700 asked for is logical and is expected back as the scaled client size.
  std::atomic<bool> resized{false};
  recorder.on_frame = [&](window::Window& window, int frame) {
    if (frame == 3) {
      window.resize(1100, 700);
      resized = true;
    }
  };
  // open_window runs on its own thread, and its future is ready only once open_window returns. The
  // test waits for that after posting WM_CLOSE.
  auto done = std::async(std::launch::async, [&] {
    auto record = test::recording(recorder);
    return window::open_window({"dpi", 1040, 600, std::nullopt}, [&](window::Window& window) {
      auto handler = record(window);
      install_menu_bar(window.native(), rig.host());
      window::apply_window_sizing(window.native(), {1, 1040, 600, 820, 473, 1920, 1280}, true,
                                  false);
      window::set_window_icon(window.native());
      return handler;
    });
  });
  // The first frame means the window exists and the recorder holds its handle.
  ASSERT_TRUE(test::eventually([&] { return recorder.frames.load() > 0; }));
  const HWND hwnd = static_cast<HWND>(recorder.win32_window.load());
  const UINT dpi = GetDpiForWindow(hwnd);
  EXPECT_NE(GetMenu(hwnd), nullptr);
  EXPECT_EQ(client_size(hwnd).cx, physical(1040, dpi));
  EXPECT_EQ(client_size(hwnd).cy, physical(600, dpi));
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX, 0);
  // No icon resource in this program: the window keeps its class icon (none).
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);

  // frame is everything outside the client area, the bar included, so each track limit is the
  // scaled editor limit plus frame. At 144 dpi the minimum width is 1230 plus frame.cx.
  const SIZE frame{outer_size(hwnd).cx - client_size(hwnd).cx,
                   outer_size(hwnd).cy - client_size(hwnd).cy};
  MINMAXINFO info{};
  // The maximum starts far above every expected value, so the values checked below come from the
  // window's handler.
  info.ptMaxTrackSize = {99999, 99999};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, physical(820, dpi) + frame.cx) << dpi;
  EXPECT_EQ(info.ptMinTrackSize.y, physical(473, dpi) + frame.cy) << dpi;
  EXPECT_EQ(info.ptMaxTrackSize.x, physical(1920, dpi) + frame.cx) << dpi;
  EXPECT_EQ(info.ptMaxTrackSize.y, physical(1280, dpi) + frame.cy) << dpi;

  // A resize is a client size: 1100 by 700 logical must become the scaled client area, not the
  // outer size.
  ASSERT_TRUE(test::eventually(
      [&] { return resized.load() && client_size(hwnd).cx == physical(1100, dpi); }));
  EXPECT_EQ(client_size(hwnd).cy, physical(700, dpi));
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Set only in the child run started by the 144-dpi test, where it shows that the scaled checks
  // above ran at that DPI.
  if (const char* want = std::getenv("KOVRA_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(want)));
  }
}

TEST(Win32WindowAtDpi, MenuAndSizeRulesAtTheSystemDpi) {
  check_window_at_process_dpi();
}

// The same window in a process started while the desktop's DPI (LogPixels) reads 144.
TEST(Win32WindowAtDpi, MenuAndSizeRulesAt144Dpi) {
  // A process already given KOVRA_EXPECT_DPI is a child run, and the skip keeps it from changing
  // the registry again.
  if (std::getenv("KOVRA_EXPECT_DPI") != nullptr) GTEST_SKIP() << "run from the test below";
  HKEY desktop = nullptr;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_ALL_ACCESS, &desktop),
      ERROR_SUCCESS);
  DWORD old_dpi = 0;
  DWORD size = sizeof old_dpi;
  // had records whether LogPixels existed, so afterwards the old value is written back or the
  // value is deleted.
  const bool had = RegQueryValueExW(desktop, L"LogPixels", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&old_dpi), &size) == ERROR_SUCCESS;
  const DWORD high = 144;
  RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&high),
                 sizeof high);
  // The child is this same test executable, filtered to the system-DPI test, and it starts while
  // LogPixels reads 144.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(L"KOVRA_EXPECT_DPI", L"144");
  const std::optional<DWORD> status =
      test::run_program("\"" + win32::narrow(self) +
                            "\" --gtest_filter=Win32WindowAtDpi.MenuAndSizeRulesAtTheSystemDpi",
                        60000);
  SetEnvironmentVariableW(L"KOVRA_EXPECT_DPI", nullptr);
  // The registry is put back before the status is checked, so a failed child still leaves
  // LogPixels as it was found.
  if (had) {
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_dpi),
                   sizeof old_dpi);
  } else {
    RegDeleteValueW(desktop, L"LogPixels");
  }
  RegCloseKey(desktop);
  EXPECT_EQ(status, std::optional<DWORD>(0));
}

// The save dialog: the title, the proposed name and the filter are on screen; Cancel answers
// nothing.
TEST(Win32SaveDialog, OpensWithItsTitleNameAndFilterAndCancels) {
  const PresetSaveDialog dialog{"Save preset for Quorvane-Recorder", "kovra preset", "kovrapreset",
                                "Preset.kovrapreset", std::nullopt};
  // choose_preset_path returns only when the dialog closes, so it runs on another thread while
  // this one looks for the dialog by its title for up to 30 s.
  auto chosen = std::async(std::launch::async, [&] { return choose_preset_path(dialog); });
  HWND found = nullptr;
  ASSERT_TRUE(test::eventually(
      [&] {
        found = FindWindowW(nullptr, L"Save preset for Quorvane-Recorder");
        return found != nullptr;
      },
      std::chrono::seconds(30)));
  std::vector<std::string> texts;
  // The captureless lambda serves as the enumeration callback and receives the text list through
  // LPARAM. A child whose CB_GETLBTEXT at index 0 returns a positive length also adds that entry,
  // which is how the filter combo's text is read.
  EnumChildWindows(
      found,
      [](HWND child, LPARAM list) -> BOOL {
        wchar_t text[512] = {};
        SendMessageW(child, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
        reinterpret_cast<std::vector<std::string>*>(list)->push_back(win32::narrow(text));
        wchar_t item[512] = {};
        if (SendMessageW(child, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item)) > 0) {
          reinterpret_cast<std::vector<std::string>*>(list)->push_back(win32::narrow(item));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  const auto has = [&](std::string_view part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("Preset.kovrapreset")) << testing::PrintToString(texts);
  EXPECT_TRUE(has("kovra preset")) << testing::PrintToString(texts);
  // Cancel closes the dialog with no path chosen, and choose_preset_path returns that as nullopt.
  PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
  ASSERT_EQ(chosen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(chosen.get(), std::nullopt);
}

}  // namespace
}  // namespace kovra::standalone

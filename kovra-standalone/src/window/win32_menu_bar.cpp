/*
 * Puts the menu bar on a Windows window: Win32Menu carries out NativeMenu on an HMENU,
 * Win32MenuFactory creates them, and install_menu_bar builds the MenuBar, attaches its bar, grows
 * the window so the client area keeps its size, and subclasses the window. The subclass procedure
 * refills a popup on WM_INITMENUPOPUP, passes menu item choices from WM_COMMAND to
 * MenuBar::command, and owns the MenuBar until WM_NCDESTROY deletes it.
 */
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "kovra-standalone/src/window/menu_bar.hpp"
#include "kovra-standalone/src/window/window_steps.hpp"
#include "platform/win32/text.hpp"

namespace kovra::standalone {
namespace {

// menu_subclass is installed under this id; WM_NCDESTROY removes it with the id the system passes
// back.
constexpr UINT_PTR kMenuSubclassId = 0x6B6F7672;

// Both the check and the enabled state are always given, so set_item also clears an earlier check
// or grey.
UINT state_flags(MenuItemState state) {
  return (state.checked ? MF_CHECKED : MF_UNCHECKED) | (state.greyed ? MF_GRAYED : MF_ENABLED);
}

// A menu of the window; the window destroys it with itself, so this never does.
class Win32Menu final : public NativeMenu {
 public:
  explicit Win32Menu(HMENU menu) : menu_(menu) {}

  const void* handle() const override { return menu_; }

  void clear() override {
    // Counts once, then always deletes position 0, since each deletion shifts the remaining items
    // up.
    for (int n = GetMenuItemCount(menu_); n > 0; --n) DeleteMenu(menu_, 0, MF_BYPOSITION);
  }
  void add_item(std::uint16_t id, std::string_view text, MenuItemState state) override {
    AppendMenuW(menu_, MF_STRING | state_flags(state), id, win32::widen(text).c_str());
  }
  void add_separator() override { AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr); }
  // The submenu must be a Win32Menu. Only this label is escaped here; add_item and set_item take
  // their text unchanged.
  void add_submenu(NativeMenu& submenu, std::string_view text) override {
    AppendMenuW(menu_, MF_POPUP | MF_STRING,
                reinterpret_cast<UINT_PTR>(static_cast<const Win32Menu&>(submenu).menu_),
                win32::widen(to_menu_text(text)).c_str());
  }
  std::optional<std::string> item_text(std::uint16_t id) const override {
    // The first call, with no buffer, yields the length without the terminator; the buffer adds
    // room for it and is cut to the characters actually read.
    const int length = GetMenuStringW(menu_, id, nullptr, 0, MF_BYCOMMAND);
    if (length < 1) return std::nullopt;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int read = GetMenuStringW(menu_, id, text.data(), length + 1, MF_BYCOMMAND);
    if (read < 1) return std::nullopt;
    text.resize(static_cast<std::size_t>(read));
    return win32::narrow(text);
  }
  void set_item(std::uint16_t id, std::string_view text, MenuItemState state) override {
    ModifyMenuW(menu_, id, MF_BYCOMMAND | MF_STRING | state_flags(state), id,
                win32::widen(text).c_str());
  }
  void set_checked(std::uint16_t id, bool checked) override {
    CheckMenuItem(menu_, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  }

 private:
  HMENU menu_;
};

class Win32MenuFactory final : public MenuFactory {
 public:
  std::unique_ptr<NativeMenu> create_bar() override { return wrap(CreateMenu()); }
  std::unique_ptr<NativeMenu> create_popup() override { return wrap(CreatePopupMenu()); }

 private:
  static std::unique_ptr<NativeMenu> wrap(HMENU menu) {
    if (menu == nullptr) return nullptr;
    return std::make_unique<Win32Menu>(menu);
  }
};

LRESULT CALLBACK menu_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR data) {
  // data is the MenuBar pointer handed to SetWindowSubclass in install_menu_bar.
  auto* bar = reinterpret_cast<MenuBar*>(data);
  try {
    switch (message) {
      case WM_COMMAND:
        // Menu items carry no control handle; the editor's controls (if any) do.
        if (bar != nullptr && lparam == 0 && bar->command(LOWORD(wparam))) return 0;
        break;
      case WM_INITMENUPOPUP:
        // wparam is the popup about to open; refresh ignores menus that are not this bar's.
        if (bar != nullptr) bar->refresh(reinterpret_cast<const void*>(wparam));
        break;
      case WM_NCDESTROY:
        // The MenuBar dies with the window; its HMENUs are destroyed by the window, not here.
        RemoveWindowSubclass(hwnd, &menu_subclass, id);
        delete bar;
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    // Nothing may unwind through the system's window procedure.
    std::fprintf(stderr, "menu command failed: %s\n", e.what());
  } catch (...) {
    std::fputs("menu command failed\n", stderr);
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

void install_menu_bar(const window::NativeWindow& native, MenuHost host) {
  const HWND hwnd = static_cast<HWND>(native.win32_window);
  if (hwnd == nullptr) return;
  Win32MenuFactory factory;
  std::unique_ptr<MenuBar> bar = MenuBar::build(factory, std::move(host));
  if (!bar) return;
  RECT client{};
  // The client size is read before SetMenu, while no bar takes space from it.
  GetClientRect(hwnd, &client);
  if (!SetMenu(hwnd, static_cast<HMENU>(const_cast<void*>(bar->bar().handle())))) return;
  DrawMenuBar(hwnd);
  // The bar takes its height from the client area: the window grows by what the bar needs at
  // the window's own DPI (a wrapped bar included), so the editor keeps its size.
  const UINT dpi = GetDpiForWindow(hwnd);
  RECT outer = client;
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), TRUE,
                           static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)),
                           dpi == 0 ? 96 : dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Ownership passes to the subclass as its data; if installing fails the bar is deleted here
  // instead.
  MenuBar* owned = bar.release();
  if (!SetWindowSubclass(hwnd, &menu_subclass, kMenuSubclassId,
                         reinterpret_cast<DWORD_PTR>(owned))) {
    delete owned;
  }
}

}  // namespace kovra::standalone

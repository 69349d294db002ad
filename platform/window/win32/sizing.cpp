/*
 * Keeps a window's size within the editor's limits and aspect. apply_window_sizing trims the style
 * to what may be resized, hands a copy of the sizing rules to a window subclass, and resizes the
 * window to its current size so the rules apply at once. The subclass turns the rules into
 * outer-pixel limits using the window's DPI and frame: for the track limits, for every size change
 * and, when an aspect is kept, for edge drags. It frees its copy when the window is destroyed.
 */
#include "platform/window/win32/sizing.hpp"

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

namespace kovra::window {
namespace {

// This id marks this subclass on the window; the same id removes it at WM_NCDESTROY.
constexpr UINT_PTR kSizingSubclassId = 0x6B767377;

struct Frame {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

UINT dpi_of(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  // A failed query counts as 96, the unscaled DPI, so the limits still come out.
  return dpi == 0 ? 96 : dpi;
}

// What the frame (and the menu bar, when there is one) adds to the client area.
Frame frame_of(HWND hwnd, UINT dpi) {
  RECT rect{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)),
                           GetMenu(hwnd) != nullptr,
                           static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), dpi);
  // On an empty rect the frame pushes left and top below zero and right and bottom above it, so
  // the differences are the frame's total thickness on each axis.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

LRESULT CALLBACK sizing_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                 DWORD_PTR data) {
  auto* sizing = reinterpret_cast<WindowSizing*>(data);
  switch (message) {
    case WM_GETMINMAXINFO: {
      const UINT dpi = dpi_of(hwnd);
      const Frame frame = frame_of(hwnd, dpi);
      const AxisLimits across = axis_limits(sizing->min_width, sizing->max_width, dpi, frame.width);
      const AxisLimits down =
          axis_limits(sizing->min_height, sizing->max_height, dpi, frame.height);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {across.lo, down.lo};
      // The maximum track size stays the system's unless a limit is set on that axis.
      if (sizing->max_width != kNoSizeLimit) info->ptMaxTrackSize.x = across.hi;
      if (sizing->max_height != kNoSizeLimit) info->ptMaxTrackSize.y = down.hi;
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      // Moves and z-order changes leave the size alone and are not clamped.
      if ((pos->flags & SWP_NOSIZE) == 0) {
        const UINT dpi = dpi_of(hwnd);
        const Frame frame = frame_of(hwnd, dpi);
        pos->cx = clamp_extent(pos->cx,
                               axis_limits(sizing->min_width, sizing->max_width, dpi, frame.width));
        pos->cy = clamp_extent(
            pos->cy, axis_limits(sizing->min_height, sizing->max_height, dpi, frame.height));
      }
      // break rather than return, so the default procedure still sees the clamped size.
      break;
    }
    case WM_SIZING: {
      if (sizing->keep_aspect == 0) break;
      const UINT dpi = dpi_of(hwnd);
      const Frame frame = frame_of(hwnd, dpi);
      auto* rect = reinterpret_cast<RECT*>(lparam);
      const SizingRect kept = keep_aspect(static_cast<SizingEdge>(wparam),
                                          {rect->left, rect->top, rect->right, rect->bottom},
                                          frame.width, frame.height, *sizing, dpi);
      *rect = {kept.left, kept.top, kept.right, kept.bottom};
      // TRUE tells the system that the rectangle was changed.
      return TRUE;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &sizing_subclass, id);
      // WM_NCDESTROY is the window's last message, so the copy is freed once and is not read
      // again.
      delete sizing;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

void apply_window_sizing(NativeWindow window, const WindowSizing& sizing, bool resizable,
                         bool maximizable) {
  const HWND hwnd = static_cast<HWND>(window.win32_window);
  if (hwnd == nullptr) return;
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  // For example, a window that is resizable but not maximizable loses only the maximize box; one
  // that is not resizable loses the sizing border and both boxes.
  const LONG remove = resizable ? (maximizable ? 0 : WS_MAXIMIZEBOX)
                                : WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  if ((style & remove) != 0) {
    SetWindowLongW(hwnd, GWL_STYLE, style & ~remove);
    // SWP_FRAMECHANGED makes the new style's frame take effect without moving or resizing the
    // window.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  // The subclass owns this copy, so the caller's sizing need not outlive the window.
  auto* owned = new WindowSizing(sizing);
  if (!SetWindowSubclass(hwnd, &sizing_subclass, kSizingSubclassId,
                         reinterpret_cast<DWORD_PTR>(owned))) {
    delete owned;
    return;
  }
  // The rules hold for the size the window has now, too (a thinner frame left a fixed
  // editor's client area larger than the editor).
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  // The outer size is unchanged, but the resize passes through WM_WINDOWPOSCHANGING and is clamped
  // there.
  SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void set_window_icon(NativeWindow window) {
  const HWND hwnd = static_cast<HWND>(window.win32_window);
  if (hwnd == nullptr) return;
  const HINSTANCE module = GetModuleHandleW(nullptr);
  // Shared images belong to the system: they are never destroyed here.
  if (HANDLE icon_big =
          LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE)) {
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_big));
  }
  // The small icon is requested at the system's small-icon size, the big one at the default size.
  if (HANDLE icon_small =
          LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                     GetSystemMetrics(SM_CYSMICON), LR_SHARED)) {
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small));
  }
}

}  // namespace kovra::window

#include "platform/window/win32/window.hpp"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/numeric.hpp"
#include "platform/win32/text.hpp"
#include "platform/window/shell_common.hpp"

namespace kovra::window {
namespace {

constexpr UINT_PTR kSizeMoveTimer = 1;
constexpr double kDefaultDpi = 96.0;

ATOM window_class() {
  static const ATOM atom = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &Win32Window::procedure;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Black until something draws, as the X11 windows are.
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    cls.lpszClassName = L"KovraWindow";
    return RegisterClassExW(&cls);
  }();
  return atom;
}

bool key_down(int virtual_key) {
  return (GetKeyState(virtual_key) & 0x8000) != 0;
}

Modifiers keyboard_modifiers() {
  return {key_down(VK_SHIFT), key_down(VK_CONTROL), key_down(VK_MENU),
          key_down(VK_LWIN) || key_down(VK_RWIN)};
}

// Mouse messages carry Shift and Control in their wParam.
Modifiers mouse_modifiers(WPARAM wparam) {
  const auto keys = GET_KEYSTATE_WPARAM(wparam);
  return {(keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0, key_down(VK_MENU),
          key_down(VK_LWIN) || key_down(VK_RWIN)};
}

double scale_of_dpi(UINT dpi) {
  return dpi == 0 ? 1.0 : dpi / kDefaultDpi;
}

void report_failure(const char* what) {
  if (MessageLoop* loop = MessageLoop::current()) {
    loop->fail(what);
  } else {
    report_window_panic(what);
  }
}

// Runs a handler call; a failure ends the thread's loop instead of unwinding through the
// system's frames.
template <typename Call>
void guarded(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("an unknown failure");
  }
}

}  // namespace

Win32Window::Win32Window(HWND parent, const WindowOptions& options)
    : top_level_(parent == nullptr) {
  const ATOM cls = window_class();
  if (cls == 0) {
    create_error_ = "cannot register the window class: " + win32::error_text(GetLastError());
    return;
  }
  const std::optional<double> forced = kovra_scale_env();
  follows_dpi_ = !options.scale && !forced;
  if (options.scale && valid_scale(*options.scale)) {
    size_.scale = *options.scale;
  } else if (forced) {
    size_.scale = *forced;
  }
  const std::wstring title = win32::widen(options.title);
  const DWORD style = top_level_ ? WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN
                                 : WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  const int origin = top_level_ ? CW_USEDEFAULT : 0;
  // The size follows once the window's DPI is known.
  const HWND created = CreateWindowExW(0, MAKEINTATOM(cls), title.c_str(), style, origin, origin, 1,
                                       1, parent, nullptr, GetModuleHandleW(nullptr), this);
  if (created == nullptr) {
    hwnd_ = nullptr;
    create_error_ = "cannot create the window: " + win32::error_text(GetLastError());
    return;
  }
  if (follows_dpi_) size_.scale = scale_of_dpi(GetDpiForWindow(hwnd_));
  size_.width = physical_extent(options.width);
  size_.height = physical_extent(options.height);
  set_client_size(size_.width, size_.height);
  // The editor (a child window) takes files dragged from other programs, as on X11.
  if (!top_level_) {
    if (auto registered = register_drop_target(hwnd_, *this); registered) {
      drop_target_ = true;
    } else {
      std::fprintf(stderr, "files cannot be dropped on the editor: %s\n",
                   registered.error().c_str());
    }
  }
}

Win32Window::~Win32Window() {
  handler_.reset();
  if (hwnd_ != nullptr) {
    if (std::exchange(drop_target_, false)) revoke_drop_target(hwnd_);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

std::uint32_t Win32Window::physical_extent(double logical) const {
  return std::clamp<std::uint32_t>(saturate_round<std::uint32_t>(logical * size_.scale), 1u,
                                   32767u);
}

NativeWindow Win32Window::native() const {
  NativeWindow native;
  native.win32_window = hwnd_;
  return native;
}

bool Win32Window::shown() const {
  if (hwnd_ == nullptr || !IsWindowVisible(hwnd_)) return false;
  // A child window of a minimised window is not iconic itself: its top-level window is.
  const HWND root = GetAncestor(hwnd_, GA_ROOT);
  return !IsIconic(hwnd_) && (root == nullptr || !IsIconic(root));
}

void Win32Window::build_handler(const HandlerBuilder& build) {
  ++depth_;
  try {
    handler_ = build(*this);
  } catch (...) {
    --depth_;
    throw;
  }
  --depth_;
  report_size();
  apply_deferred();
}

void Win32Window::show() {
  if (hwnd_ == nullptr) return;
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

EventStatus Win32Window::deliver(const Event& event) {
  if (!handler_) return EventStatus::Ignored;
  EventStatus status = EventStatus::Ignored;
  ++depth_;
  guarded([&] { status = handler_->on_event(*this, event); });
  --depth_;
  apply_deferred();
  return status;
}

void Win32Window::frame() {
  if (!handler_ || hwnd_ == nullptr) return;
  ++depth_;
  guarded([&] { handler_->on_frame(*this); });
  --depth_;
  apply_deferred();
}

void Win32Window::release_handler() {
  ++depth_;
  guarded([&] { handler_.reset(); });
  --depth_;
}

void Win32Window::destroy() {
  if (hwnd_ == nullptr) return;
  if (depth_ > 0) {
    destroy_deferred_ = true;
    return;
  }
  release_then_destroy();
}

// The handler goes while the window still exists and shows: the editor's render thread stops
// presenting into it before it is taken down, not from inside its destruction.
void Win32Window::release_then_destroy() {
  release_handler();
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

// Size requests made from a handler take effect once it has returned, so that the resize
// event they cause does not reach the handler in the middle of its own call.
void Win32Window::apply_deferred() {
  if (depth_ > 0 || hwnd_ == nullptr) return;
  if (destroy_deferred_) {
    destroy_deferred_ = false;
    release_then_destroy();
    return;
  }
  if (auto size = std::exchange(deferred_resize_, std::nullopt)) {
    set_client_size(physical_extent(size->first), physical_extent(size->second));
  }
}

void Win32Window::resize(double logical_width, double logical_height) {
  deferred_resize_ = std::pair{logical_width, logical_height};
  apply_deferred();
}

void Win32Window::set_scale(double scale) {
  const auto logical = size_.adopt_scale(scale);
  if (!logical) return;
  follows_dpi_ = false;
  resize(logical->first, logical->second);
  // The new factor is reported now; the new size follows with its own resize event.
  report_size();
}

void Win32Window::set_client_size(std::uint32_t width, std::uint32_t height) {
  RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (top_level_) {
    UINT dpi = GetDpiForWindow(hwnd_);
    if (dpi == 0) dpi = static_cast<UINT>(kDefaultDpi);
    AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)),
                             GetMenu(hwnd_) != nullptr,
                             static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)), dpi);
  }
  SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::report_size() {
  deliver(size_.take_report());
}

void Win32Window::on_size() {
  RECT client{};
  if (hwnd_ == nullptr || IsIconic(hwnd_) || !GetClientRect(hwnd_, &client)) return;
  size_.width = static_cast<std::uint32_t>(std::max<LONG>(client.right - client.left, 1));
  size_.height = static_cast<std::uint32_t>(std::max<LONG>(client.bottom - client.top, 1));
  if (size_.changed_since_report()) report_size();
}

void Win32Window::on_dpi_changed(UINT dpi, const RECT* suggested) {
  if (!follows_dpi_) return;
  size_.scale = scale_of_dpi(dpi);
  if (suggested != nullptr) {
    SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  on_size();  // the new factor is reported even when the size stayed
}

Point Win32Window::logical_from_screen(POINTL screen) const {
  POINT at{screen.x, screen.y};
  if (hwnd_ != nullptr) ScreenToClient(hwnd_, &at);
  return {at.x / size_.scale, at.y / size_.scale};
}

Point Win32Window::logical_point(LPARAM lparam) const {
  return {GET_X_LPARAM(lparam) / size_.scale, GET_Y_LPARAM(lparam) / size_.scale};
}

void Win32Window::on_key(UINT message, WPARAM wparam, LPARAM lparam) {
  KeyboardEvent event;
  event.pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  event.key =
      key_from_win32(static_cast<std::uint32_t>(wparam), static_cast<std::uint32_t>(lparam));
  event.modifiers = keyboard_modifiers();
  if (event.pressed) {
    event.repeat = (lparam & (LPARAM{1} << 30)) != 0;
    // TranslateMessage has already queued the characters this key types: they travel with it.
    // (The filter also matches child windows, whose characters are not this key's.)
    MSG next;
    while (PeekMessageW(&next, hwnd_, WM_CHAR, WM_CHAR, PM_NOREMOVE) && next.hwnd == hwnd_) {
      PeekMessageW(&next, hwnd_, WM_CHAR, WM_CHAR, PM_REMOVE);
      typed_.push(static_cast<char16_t>(next.wParam));
    }
    event.text = typed_.take();
  }
  key_from_here(event);
}

// Keys reach the top-level window first, as on X11, wherever the keyboard focus is; a child on
// a thread of its own handles what reaches it by itself.
void Win32Window::key_from_here(const KeyboardEvent& event) {
  const HWND root = GetAncestor(hwnd_, GA_ROOT);
  MessageLoop* loop = MessageLoop::current();
  if (root != hwnd_ && loop != nullptr) {
    for (const auto& top : loop->windows()) {
      if (top->hwnd() == root) {
        top->route_key(event);
        return;
      }
    }
  }
  route_key(event);
}

// Characters that come without a key of their own (input methods, pasted input, other programs):
// a key event of no key that carries the text.
void Win32Window::on_char(WPARAM wparam) {
  typed_.push(static_cast<char16_t>(wparam));
  KeyboardEvent event;
  event.pressed = true;
  event.modifiers = keyboard_modifiers();
  event.text = typed_.take();
  if (!event.text.empty()) key_from_here(event);
}

void Win32Window::route_key(const KeyboardEvent& event) {
  // What the top-level window ignores goes to its children.
  if (deliver(event) != EventStatus::Ignored) return;
  if (MessageLoop* loop = MessageLoop::current()) {
    for (const auto& child : loop->children_of(hwnd_)) child->deliver(event);
  }
}

void Win32Window::on_button(MouseButton button, bool pressed, WPARAM wparam) {
  const Modifiers modifiers = mouse_modifiers(wparam);
  if (pressed) {
    // A click in the editor gives it the keyboard, so that its text fields can be typed into.
    if (!top_level_ && GetFocus() != hwnd_) SetFocus(hwnd_);
    SetCapture(hwnd_);
    deliver(ButtonPressed{button, modifiers});
  } else {
    const auto held = GET_KEYSTATE_WPARAM(wparam) &
                      (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2);
    if (held == 0 && GetCapture() == hwnd_) ReleaseCapture();
    deliver(ButtonReleased{button, modifiers});
  }
}

void Win32Window::on_wheel(UINT message, WPARAM wparam, LPARAM lparam) {
  if (top_level_) {
    // The wheel goes to the window with the keyboard focus; the one under the pointer is meant.
    POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ScreenToClient(hwnd_, &at);
    const HWND under = ChildWindowFromPointEx(hwnd_, at, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
    if (under != nullptr && under != hwnd_) {
      SendMessageW(under, message, wparam, lparam);
      return;
    }
  }
  const double notches = GET_WHEEL_DELTA_WPARAM(wparam) / static_cast<double>(WHEEL_DELTA);
  WheelScrolled wheel;
  wheel.unit = WheelScrolled::Unit::Lines;
  // A vertical notch away from the user is positive, a tilt to the right negative (as X11's
  // buttons 4 and 7).
  if (message == WM_MOUSEWHEEL) {
    wheel.dy = notches;
  } else {
    wheel.dx = -notches;
  }
  wheel.modifiers = mouse_modifiers(wparam);
  deliver(wheel);
}

void Win32Window::on_destroyed() {
  if (std::exchange(drop_target_, false)) revoke_drop_target(hwnd_);
  release_handler();
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  hwnd_ = nullptr;
  if (MessageLoop* loop = MessageLoop::current()) loop->remove(this);
}

LRESULT CALLBACK Win32Window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* window =
        static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  // A handler may close the window; the object outlives this message.
  const std::shared_ptr<Win32Window> keep = window->weak_from_this().lock();
  return window->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND hwnd = hwnd_;
  switch (message) {
    case WM_CLOSE:
      // A top-level close request is not intercepted: the event loop ends.
      if (top_level_) {
        close_requested_ = true;
      } else {
        destroy();
      }
      return 0;
    case kCloseWindowMessage:
      destroy();
      return 0;
    case WM_DESTROY:
      // A child window taken down with its parent: its handler goes while it still exists.
      release_handler();
      break;
    case WM_NCDESTROY:
      on_destroyed();
      break;
    case WM_SIZE:
      on_size();
      return 0;
    case WM_DPICHANGED:
      on_dpi_changed(LOWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_DPICHANGED_AFTERPARENT:
      on_dpi_changed(GetDpiForWindow(hwnd_), nullptr);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      on_key(message, wparam, lparam);
      return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Alt+F4 and the menu keys keep working.
      on_key(message, wparam, lparam);
      break;
    case WM_CHAR:
      on_char(wparam);
      return 0;
    case WM_MOUSEMOVE:
      if (!pointer_inside_) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd_, 0};
        TrackMouseEvent(&track);
        pointer_inside_ = true;
        deliver(PointerEntered{});
      }
      deliver(PointerMoved{logical_point(lparam), mouse_modifiers(wparam)});
      return 0;
    case WM_MOUSELEAVE:
      pointer_inside_ = false;
      deliver(PointerLeft{});
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      on_button(MouseButton::Left, message == WM_LBUTTONDOWN, wparam);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      on_button(MouseButton::Right, message == WM_RBUTTONDOWN, wparam);
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      on_button(MouseButton::Middle, message == WM_MBUTTONDOWN, wparam);
      return 0;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      on_button(GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? MouseButton::Back : MouseButton::Forward,
                message == WM_XBUTTONDOWN, wparam);
      return TRUE;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      on_wheel(message, wparam, lparam);
      return 0;
    case WM_ACTIVATE:
      if (top_level_)
        deliver(LOWORD(wparam) == WA_INACTIVE ? Event{WindowUnfocused{}} : Event{WindowFocused{}});
      break;
    case WM_SETFOCUS:
      if (!top_level_) deliver(WindowFocused{});
      break;
    case WM_KILLFOCUS:
      if (!top_level_) deliver(WindowUnfocused{});
      break;
    case WM_ENTERSIZEMOVE:
      // Windows runs a loop of its own while the user drags the frame: frames go on by timer.
      SetTimer(hwnd_, kSizeMoveTimer, static_cast<UINT>(kFrameInterval.count()), nullptr);
      break;
    case WM_EXITSIZEMOVE:
      KillTimer(hwnd_, kSizeMoveTimer);
      break;
    case WM_TIMER:
      if (wparam == kSizeMoveTimer) {
        if (MessageLoop* loop = MessageLoop::current()) loop->frame_if_due();
        return 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd_, &paint);
      EndPaint(hwnd_, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace kovra::window

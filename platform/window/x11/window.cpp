/*
 * Runs one X11 window on its own thread and its own display connection: the constructor creates a
 * top-level or child window, build_handler attaches the program's handler, and run() loops until
 * the window is closed or destroyed. The loop drains pending X events, passes keys forwarded from
 * other threads, and calls on_frame at a fixed interval, sleeping in poll on the X connection and
 * the waker's eventfd. dispatch() turns X events into the program's events, offering them first to
 * the drag receiver that child windows own. Keys the top-level handler leaves alone are copied
 * into the queue of each child registered under its window id, and that child's waker is
 * signalled.
 */
#include "platform/window/x11/window.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/numeric.hpp"
#include "platform/window/x11/calls.hpp"

namespace kovra::window {
namespace {

// The child windows of each top-level window, which get the keys the top-level handler
// ignores. Keys reach the top-level window first because child windows do not select them.
struct ChildRegistry {
  // Guards the map itself; each child's key queue has its own mutex inside its waker.
  std::mutex mutex;
  // Keyed by the parent's window id; the weak pointers let a forward skip a child whose waker is
  // already gone.
  std::unordered_multimap<std::uint64_t, std::weak_ptr<WindowWaker>> children;
};

ChildRegistry& child_registry() {
  static ChildRegistry* registry = new ChildRegistry;  // outlives every window thread
  return *registry;
}

// StructureNotifyMask on both brings the ConfigureNotify and DestroyNotify events that dispatch
// relies on.
constexpr long kTopLevelEvents =
    KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
constexpr long kChildEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                              EnterWindowMask | LeaveWindowMask | StructureNotifyMask |
                              FocusChangeMask;

// Logical 800 at scale 1.5 gives 1200 pixels; 0 is raised to 1 and any size past 32767 is cut
// there.
std::uint32_t physical_extent(double logical, double scale) {
  return std::clamp<std::uint32_t>(saturate_round<std::uint32_t>(logical * scale), 1u,
                                   32767u);  // X11 window sizes are 16-bit
}

}  // namespace

// Non-blocking, so wake() never waits and drain() returns at once on an empty counter.
WindowWaker::WindowWaker() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WindowWaker::~WindowWaker() {
  if (fd_ >= 0) ::close(fd_);
}

// Adds one to the counter; several wakes before a drain leave a single readable state.
void WindowWaker::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

// One read returns the whole count and zeroes it, so poll stops reporting the descriptor.
void WindowWaker::drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = ::read(fd_, &count, sizeof count);
}

// Failures are recorded in create_error_ rather than thrown; the caller must check it before using
// the window.
X11Window::X11Window(const X11Library& lib, std::uint64_t parent, const WindowOptions& options,
                     std::shared_ptr<WindowWaker> waker)
    : lib_(lib), parent_(parent), top_level_(parent == 0), waker_(std::move(waker)) {
  display_ = lib_.XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    create_error_ = "cannot open the X display";
    return;
  }
  fixed_scale_ = options.scale.has_value();
  size_.scale = fixed_scale_ ? *options.scale : system_scale(display_);
  // A NaN, infinite, zero or negative scale falls back to 1.0 before any size is computed from it.
  if (!(std::isfinite(size_.scale) && size_.scale > 0.0)) size_.scale = 1.0;
  size_.width = physical_extent(options.width, size_.scale);
  size_.height = physical_extent(options.height, size_.scale);

  const int screen = lib_.XDefaultScreen(display_);
  const ::Window owner = top_level_ ? lib_.XRootWindow(display_, screen) : parent;
  XSetWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.event_mask = top_level_ ? kTopLevelEvents : kChildEvents;
  attributes.background_pixel = 0;
  // Clearing first keeps an older error from being blamed on this request.
  x11_take_error();
  window_ = lib_.XCreateWindow(display_, owner, 0, 0, size_.width, size_.height, 0, CopyFromParent,
                               InputOutput, nullptr, CWEventMask | CWBackPixel, &attributes);
  // XSync waits for the server's answer, so any error from XCreateWindow has reached the handler
  // before it is checked.
  lib_.XSync(display_, False);
  if (x11_take_error() != 0) window_ = 0;
  if (window_ == 0) {
    create_error_ = "the X server refused to create a window";
    return;
  }
  // Without this the server reports a held key as release-press pairs.
  Bool supported = False;
  lib_.XkbSetDetectableAutoRepeat(display_, True, &supported);
  // Only a top-level window gets the close protocol and a title; a child gets the drag receiver,
  // which also makes it the parent's drop proxy.
  if (top_level_) {
    wm_protocols_ = lib_.XInternAtom(display_, "WM_PROTOCOLS", False);
    wm_delete_window_ = lib_.XInternAtom(display_, "WM_DELETE_WINDOW", False);
    lib_.XSetWMProtocols(display_, window_, &wm_delete_window_, 1);
    x11_set_title(native(), options.title);
  } else {
    dnd_ = std::make_unique<XdndReceiver>(lib_, display_, window_, static_cast<::Window>(parent));
  }
  // The properties above are set before mapping, so they are in place when the window first
  // appears.
  lib_.XMapWindow(display_, window_);
  lib_.XFlush(display_);
}

X11Window::~X11Window() {
  // The handler goes first, while the display and window it may still use exist.
  handler_.reset();
  if (display_ == nullptr) return;
  if (window_ != 0) lib_.XDestroyWindow(display_, window_);
  lib_.XCloseDisplay(display_);
}

NativeWindow X11Window::native() const {
  return {display_, window_};
}

// The new handler hears the window's size as soon as it is built.
void X11Window::build_handler(const HandlerBuilder& build) {
  handler_ = build(*this);
  report_size();
}

void X11Window::deliver(const Event& event) {
  if (handler_) handler_->on_event(*this, event);
}

void X11Window::report_size() {
  deliver(size_.take_report());
}

void X11Window::resize(double logical_width, double logical_height) {
  const std::uint32_t width = physical_extent(logical_width, size_.scale);
  const std::uint32_t height = physical_extent(logical_height, size_.scale);
  // Only asks the server; size_ changes when the answering ConfigureNotify reaches on_configure.
  lib_.XResizeWindow(display_, window_, width, height);
  lib_.XFlush(display_);
}

void X11Window::set_scale(double scale) {
  // When adopt_scale yields no logical size, nothing changes and nothing is reported.
  const auto logical = size_.adopt_scale(scale);
  if (!logical) return;
  fixed_scale_ = true;
  resize(logical->first, logical->second);
  // The new factor is reported now; the new size follows with the server's answer.
  report_size();
}

Modifiers X11Window::modifiers_of(unsigned state) const {
  return {(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0,
          (state & Mod4Mask) != 0};
}

// At scale 2, pixel (300, 150) becomes logical (150, 75).
Point X11Window::logical_point(int x, int y) const {
  return {x / size_.scale, y / size_.scale};
}

void X11Window::on_configure(const XConfigureEvent& configure) {
  // Notifications about other windows, such as a child's, are ignored.
  if (configure.window != window_) return;
  size_.width = static_cast<std::uint32_t>(std::max(configure.width, 1));
  size_.height = static_cast<std::uint32_t>(std::max(configure.height, 1));
  // A configure that leaves the size unchanged, such as a plain move, is not reported.
  if (size_.changed_since_report()) report_size();
}

void X11Window::on_key(XKeyEvent& key) {
  KeyboardEvent event;
  event.pressed = key.type == KeyPress;
  event.key = key_from_x11_keycode(key.keycode);
  event.modifiers = modifiers_of(key.state);
  if (event.pressed) {
    // A second press of a key still held counts as a repeat; this relies on the detectable
    // auto-repeat set in the constructor.
    event.repeat = !keys_down_.insert(key.keycode).second;
    char buffer[16];
    KeySym keysym = 0;
    lib_.XLookupString(&key, buffer, sizeof buffer, &keysym, nullptr);
    event.text = text_from_keysym(keysym);
  } else {
    keys_down_.erase(key.keycode);
  }
  const EventStatus status = handler_ ? handler_->on_event(*this, event) : EventStatus::Ignored;
  // Only keys the handler reports as Ignored travel on to the child windows.
  if (status == EventStatus::Ignored) forward_keys_to_children(event);
}

void X11Window::forward_keys_to_children(const KeyboardEvent& event) {
  ChildRegistry& registry = child_registry();
  std::lock_guard lock(registry.mutex);
  auto [first, last] = registry.children.equal_range(window_);
  // Each child is woken after its queue is filled, so its poll returns and it takes the key.
  for (auto it = first; it != last; ++it) {
    if (auto child = it->second.lock()) {
      {
        std::lock_guard queue_lock(child->mutex);
        child->forwarded_keys.push_back(event);
      }
      child->wake();
    }
  }
}

void X11Window::take_forwarded_keys() {
  std::deque<KeyboardEvent> keys;
  {
    // Swapped out under the lock and delivered after it, so the handler never runs while another
    // thread's forward is blocked on this mutex.
    std::lock_guard lock(waker_->mutex);
    keys.swap(waker_->forwarded_keys);
  }
  for (const KeyboardEvent& key : keys) deliver(key);
}

void X11Window::dispatch(XEvent& event) {
  if (dnd_) {
    // XDND positions arrive in root coordinates; they are translated into this window before
    // scaling.
    auto to_logical = [this](int root_x, int root_y) {
      int x = 0;
      int y = 0;
      ::Window child = 0;
      lib_.XTranslateCoordinates(display_,
                                 lib_.XRootWindow(display_, lib_.XDefaultScreen(display_)), window_,
                                 root_x, root_y, &x, &y, &child);
      return logical_point(x, y);
    };
    auto to_handler = [this](const Event& e) {
      return handler_ ? handler_->on_event(*this, e) : EventStatus::Ignored;
    };
    if (dnd_->handle(event, to_handler, to_logical)) return;
  }
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      on_key(event.xkey);
      break;
    case ButtonPress:
    case ButtonRelease: {
      const bool pressed = event.type == ButtonPress;
      const Modifiers modifiers = modifiers_of(event.xbutton.state);
      const unsigned button = event.xbutton.button;
      // Buttons 4 to 7 are wheel notches: 4 gives dy +1, 5 gives dy -1, 6 gives dx +1 and 7 gives
      // dx -1.
      if (button >= 4 && button <= 7) {
        // Each notch is a press and release; the press carries the step.
        if (!pressed) break;
        WheelScrolled wheel;
        wheel.unit = WheelScrolled::Unit::Lines;
        wheel.dy = button == 4 ? 1.0 : button == 5 ? -1.0 : 0.0;
        wheel.dx = button == 6 ? 1.0 : button == 7 ? -1.0 : 0.0;
        wheel.modifiers = modifiers;
        deliver(wheel);
        break;
      }
      const MouseButton which = button == 1   ? MouseButton::Left
                                : button == 2 ? MouseButton::Middle
                                : button == 3 ? MouseButton::Right
                                : button == 8 ? MouseButton::Back
                                : button == 9 ? MouseButton::Forward
                                              : MouseButton::Other;
      if (pressed) {
        deliver(ButtonPressed{which, modifiers});
      } else {
        deliver(ButtonReleased{which, modifiers});
      }
      break;
    }
    case MotionNotify:
      deliver(PointerMoved{logical_point(event.xmotion.x, event.xmotion.y),
                           modifiers_of(event.xmotion.state)});
      break;
    case EnterNotify:
      deliver(PointerEntered{});
      break;
    case LeaveNotify:
      deliver(PointerLeft{});
      break;
    case FocusIn:
      deliver(WindowFocused{});
      break;
    case FocusOut:
      deliver(WindowUnfocused{});
      break;
    case ConfigureNotify:
      on_configure(event.xconfigure);
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) {
        window_ = 0;  // gone with its parent
        running_ = false;
      }
      break;
    case ClientMessage:
      // The window manager's close request; the handler hears WindowWillClose before the loop
      // ends.
      if (top_level_ && event.xclient.message_type == wm_protocols_ &&
          static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_window_) {
        deliver(WindowWillClose{});
        running_ = false;
      }
      break;
    default:
      break;
  }
}

void X11Window::run() {
  // A child is registered under its parent only for the lifetime of its loop, so forwarded keys
  // reach only running children.
  if (!top_level_) {
    ChildRegistry& registry = child_registry();
    std::lock_guard lock(registry.mutex);
    registry.children.emplace(parent_, waker_);
  }
  const int x_fd = lib_.XConnectionNumber(display_);
  auto next_frame = std::chrono::steady_clock::now();
  while (running_ && !waker_->close_requested.load()) {
    // Every queued event is handled before a frame, including events Xlib has already read from
    // the socket, which poll would not report.
    while (running_ && lib_.XPending(display_) > 0) {
      XEvent event;
      lib_.XNextEvent(display_, &event);
      dispatch(event);
    }
    if (!running_ || waker_->close_requested.load()) break;
    take_forwarded_keys();
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_frame) {
      if (handler_) handler_->on_frame(*this);
      lib_.XFlush(display_);
      next_frame += kFrameInterval;
      // After a long stall the schedule restarts from now instead of running a burst of catch-up
      // frames.
      if (next_frame < now) next_frame = now + kFrameInterval;
      continue;
    }
    // Rounding up keeps poll from returning just before the frame is due and costing an extra
    // pass.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_frame - now);
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {waker_->fd(), POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(wait.count()));
    // Drained so the waker does not keep poll returning on the next pass.
    if ((fds[1].revents & POLLIN) != 0) waker_->drain();
  }
  if (!top_level_) {
    ChildRegistry& registry = child_registry();
    std::lock_guard lock(registry.mutex);
    auto [first, last] = registry.children.equal_range(parent_);
    for (auto it = first; it != last; ++it) {
      // Removes only this window's own entry, leaving the parent's other children registered.
      if (it->second.lock() == waker_) {
        registry.children.erase(it);
        break;
      }
    }
  }
}

}  // namespace kovra::window

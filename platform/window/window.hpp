// The window shell: native windows whose events and frames run on a thread of their own, each
// thread with its own X11 connection (on Windows: its own message loop). A window's handler is
// built on that thread by a builder callback and then gets every event and one frame call every 15
// ms, all on that thread.
//
// Two kinds of window: a top-level window (open_window blocks until its event loop ends) and a
// child window inside another window (open_child_window returns once the window exists). Keys
// reach the top-level window first; the keys its handler ignores go on to its child windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/result.hpp"
#include "platform/window/keys.hpp"

namespace kovra::window {

inline constexpr std::chrono::milliseconds kFrameInterval{15};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Point {
  double x = 0.0;  // logical points
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct KeyboardEvent {
  bool pressed = false;
  Key key = Key::Unknown;  // by physical position
  Modifiers modifiers;
  std::string text;  // UTF-8 the key types; empty when none
  bool repeat = false;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

struct PointerMoved {
  Point position;
  Modifiers modifiers;
};
struct ButtonPressed {
  MouseButton button = MouseButton::Left;
  Modifiers modifiers;
};
struct ButtonReleased {
  MouseButton button = MouseButton::Left;
  Modifiers modifiers;
};
// Lines for a wheel with notches, pixels for a device that scrolls smoothly.
struct WheelScrolled {
  enum class Unit : std::uint8_t { Lines, Pixels };
  Unit unit = Unit::Lines;
  double dx = 0.0;
  double dy = 0.0;  // positive: away from the user (content moves down)
  Modifiers modifiers;
};
struct PointerEntered {};
struct PointerLeft {};
// Files dragged from another program (an empty list when the drag carries none).
struct DragEntered {
  Point position;
  std::vector<std::filesystem::path> files;
};
struct DragMoved {
  Point position;
  std::vector<std::filesystem::path> files;
};
struct DragLeft {};
struct DragDropped {
  Point position;
  std::vector<std::filesystem::path> files;
};
struct WindowResized {
  double logical_width = 0.0;
  double logical_height = 0.0;
  std::uint32_t physical_width = 0;
  std::uint32_t physical_height = 0;
  double scale = 1.0;
};
struct WindowFocused {};
struct WindowUnfocused {};
// The user (through the window manager) asked to close the window. X11 only: on Windows a close
// request is not offered to the handler; the window's event loop simply ends.
struct WindowWillClose {};

using Event =
    std::variant<KeyboardEvent, PointerMoved, ButtonPressed, ButtonReleased, WheelScrolled,
                 PointerEntered, PointerLeft, DragEntered, DragMoved, DragLeft, DragDropped,
                 WindowResized, WindowFocused, WindowUnfocused, WindowWillClose>;

enum class EventStatus : std::uint8_t { Captured, Ignored, AcceptDrop };

// What a renderer or the X11 helpers need to reach the native window.
struct NativeWindow {
  void* x11_display = nullptr;  // Display* of the window's own thread
  std::uint64_t x11_window = 0;
  void* win32_window = nullptr;  // HWND
};

// The window as its handler sees it; used only on the window's thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual NativeWindow native() const = 0;
  // Pixels per logical point.
  virtual double scale() const = 0;
  // Asks for a new size in logical points; a resize event follows once the window has it.
  virtual void resize(double logical_width, double logical_height) = 0;
  // Adopts a scale factor (keeping the logical size) and reports it with a resize event.
  virtual void set_scale(double scale) = 0;
  // False while the window, or the window it sits in, is hidden or minimised.
  virtual bool shown() const { return true; }
};

class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual void on_frame(Window& window) = 0;
  virtual EventStatus on_event(Window& window, const Event& event) = 0;
};

using HandlerBuilder = std::function<std::unique_ptr<WindowHandler>(Window& window)>;

struct WindowOptions {
  std::string title;
  double width = 0.0;  // logical points
  double height = 0.0;
  // None: the system's scale factor (system_scale()); otherwise this factor.
  std::optional<double> scale;
};

// KOVRA_SCALE as a decimal number when it holds a finite positive one.
std::optional<double> kovra_scale_env();

// The system's scale factor: KOVRA_SCALE when it holds a finite positive number, else the X
// resource Xft.dpi divided by 96 (on Windows the system's DPI divided by 96), else 1.0.
double system_scale(void* x11_display);

// Why no window can be opened here (no libX11, no display), or nothing when one can.
std::optional<std::string> window_system_unavailable();

// Opens a top-level window and runs its event loop on a new thread; returns once that thread
// has ended (after a close request, or a fatal error on the thread, which is reported as
// "Window thread panicked: ..."). Fails when the window cannot be created. On Windows the loop
// runs on the calling thread instead, so that the editor's child window shares it.
Status open_window(const WindowOptions& options, HandlerBuilder build);

class ChildWindow {
 public:
  virtual ~ChildWindow() = default;
  // Ends the window's event loop, destroys the window and waits for its thread.
  virtual void close() = 0;
};

// Opens a window inside the X11 window `parent`; its event loop and handler run on a new thread.
// Returns once the window exists and its handler is built. On Windows `parent` is an HWND, and a
// child opened on the thread that runs its parent's event loop shares that loop (and thread).
Result<std::unique_ptr<ChildWindow>> open_child_window(std::uint64_t parent,
                                                       const WindowOptions& options,
                                                       HandlerBuilder build);

}  // namespace kovra::window

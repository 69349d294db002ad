// One Win32 window with its handler, and the message loop of the thread that runs it. Every
// window of a thread shares that thread's loop: the editor's child window opened from the
// top-level window's handler gets its messages and frames from the same loop. Internal to the
// window shell.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/keys.hpp"
#include "platform/window/shell_common.hpp"
#include "platform/window/win32/drop_target.hpp"
#include "platform/window/window.hpp"

namespace kovra::window {

// Asks a window to destroy itself on its own thread (only that thread may).
inline constexpr UINT kCloseWindowMessage = WM_APP + 0x51;

class Win32Window;

// The windows of one thread and the loop that runs them: messages as they come, one frame call
// per window every frame interval.
class MessageLoop {
 public:
  // The loop of the calling thread, or null when it runs none.
  static MessageLoop* current();

  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  void add(std::shared_ptr<Win32Window> window);
  void remove(const Win32Window* window);
  const std::vector<std::shared_ptr<Win32Window>>& windows() const { return windows_; }
  // The windows of this thread whose top-level window is `root` (itself excluded).
  std::vector<std::shared_ptr<Win32Window>> children_of(HWND root) const;

  // Runs until `owner` is closed or destroyed, or a handler fails.
  void run(const Win32Window& owner);
  // Calls every window's frame when the frame interval has passed.
  void frame_if_due();
  // A handler failed: the loop ends and the failure is reported once it has.
  void fail(std::string what);
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::vector<std::shared_ptr<Win32Window>> windows_;
  std::chrono::steady_clock::time_point next_frame_;
  std::optional<std::string> failure_;
  MessageLoop* outer_ = nullptr;
};

class Win32Window final : public Window,
                          private DropTargetSink,
                          public std::enable_shared_from_this<Win32Window> {
 public:
  // Creates the window (top-level when parent is null), hidden until show(); the error, if
  // any, is in create_error().
  Win32Window(HWND parent, const WindowOptions& options);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  const std::string& create_error() const { return create_error_; }
  HWND hwnd() const { return hwnd_; }
  bool top_level() const { return top_level_; }
  // The top-level window was asked to close, or the window is gone.
  bool closed() const { return close_requested_ || hwnd_ == nullptr; }

  // Builds the handler and reports the first resize.
  void build_handler(const HandlerBuilder& build);
  void show();
  void frame();
  // Drops the handler while the window still exists.
  void release_handler();
  // Destroys the window now, or, from inside its own handler, once the handler has returned.
  void destroy();

  NativeWindow native() const override;
  double scale() const override { return size_.scale; }
  void resize(double logical_width, double logical_height) override;
  void set_scale(double scale) override;
  bool shown() const override;

  // Delivers a key to this top-level window's handler, and to its child windows on this
  // thread when the handler ignores it.
  void route_key(const KeyboardEvent& event);

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  EventStatus deliver(const Event& event);
  EventStatus deliver_drag(const Event& event) override { return deliver(event); }
  Point logical_from_screen(POINTL screen) const override;
  void on_key(UINT message, WPARAM wparam, LPARAM lparam);
  void on_char(WPARAM wparam);
  void key_from_here(const KeyboardEvent& event);
  void on_button(MouseButton button, bool pressed, WPARAM wparam);
  void on_wheel(UINT message, WPARAM wparam, LPARAM lparam);
  void on_size();
  void on_dpi_changed(UINT dpi, const RECT* suggested);
  void on_destroyed();
  void release_then_destroy();
  void report_size();
  void apply_deferred();
  void set_client_size(std::uint32_t width, std::uint32_t height);
  Point logical_point(LPARAM lparam) const;
  std::uint32_t physical_extent(double logical) const;

  HWND hwnd_ = nullptr;
  bool top_level_ = true;
  SizeReport size_;
  bool follows_dpi_ = true;
  bool close_requested_ = false;
  bool pointer_inside_ = false;
  bool drop_target_ = false;
  int depth_ = 0;  // handler calls in progress
  bool destroy_deferred_ = false;
  std::optional<std::pair<double, double>> deferred_resize_;
  Utf16Text typed_;
  std::unique_ptr<WindowHandler> handler_;
  std::string create_error_;
};

}  // namespace kovra::window

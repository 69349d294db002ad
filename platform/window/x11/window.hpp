// One X11 window with its own connection, event loop and handler, run on the thread that
// constructs it. Internal to the window shell.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/window/shell_common.hpp"
#include "platform/window/window.hpp"
#include "platform/window/x11/dnd.hpp"
#include "platform/window/x11/library.hpp"

namespace kovra::window {

// Wakes a window thread from another thread: to close its window, or to hand it key events
// its top-level window did not use.
class WindowWaker {
 public:
  WindowWaker();
  ~WindowWaker();
  WindowWaker(const WindowWaker&) = delete;
  WindowWaker& operator=(const WindowWaker&) = delete;

  int fd() const { return fd_; }
  void wake();
  void drain();

  std::atomic<bool> close_requested{false};
  std::mutex mutex;
  std::deque<KeyboardEvent> forwarded_keys;

 private:
  int fd_ = -1;
};

class X11Window final : public Window {
 public:
  // Opens the connection and creates the window (top-level when parent is 0); throws nothing,
  // the error is in create_error().
  X11Window(const X11Library& lib, std::uint64_t parent, const WindowOptions& options,
            std::shared_ptr<WindowWaker> waker);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  const std::string& create_error() const { return create_error_; }

  // Builds the handler, reports the first resize and runs until the loop ends.
  void build_handler(const HandlerBuilder& build);
  void run();
  // Drops the handler while the connection still exists.
  void release_handler() { handler_.reset(); }

  NativeWindow native() const override;
  double scale() const override { return size_.scale; }
  void resize(double logical_width, double logical_height) override;
  void set_scale(double scale) override;

 private:
  void dispatch(XEvent& event);
  void deliver(const Event& event);
  void on_key(XKeyEvent& key);
  void on_configure(const XConfigureEvent& configure);
  void report_size();
  Modifiers modifiers_of(unsigned state) const;
  Point logical_point(int x, int y) const;
  void forward_keys_to_children(const KeyboardEvent& event);
  void take_forwarded_keys();

  const X11Library& lib_;
  Display* display_ = nullptr;
  ::Window window_ = 0;
  std::uint64_t parent_ = 0;
  bool top_level_ = true;
  SizeReport size_;
  bool fixed_scale_ = false;
  Atom wm_protocols_ = 0;
  Atom wm_delete_window_ = 0;
  std::set<unsigned> keys_down_;
  bool running_ = true;
  std::shared_ptr<WindowWaker> waker_;
  std::unique_ptr<XdndReceiver> dnd_;
  std::unique_ptr<WindowHandler> handler_;
  std::string create_error_;
};

}  // namespace kovra::window

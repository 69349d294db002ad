// The window shell's entry points: window threads, their start-up hand-shake and failures.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include "platform/concurrency/thread_name.hpp"
#include "platform/text/number_text.hpp"
#include "platform/window/shell_common.hpp"
#include "platform/window/window.hpp"
#include "platform/window/x11/library.hpp"
#include "platform/window/x11/window.hpp"

namespace kovra::window {
namespace {

// The body of a window thread: creates the window, reports the outcome through `created`, then
// runs the event loop. Nothing escapes it.
void window_thread(const X11Library& lib, std::uint64_t parent, WindowOptions options,
                   HandlerBuilder build, std::shared_ptr<WindowWaker> waker,
                   std::promise<Status>& created) {
  // Tracks whether `created` holds a value, so each path below sets it exactly once while
  // start_window_thread waits on its future.
  bool reported = false;
  try {
    X11Window window(lib, parent, options, waker);
    // The window object is destroyed on return, after the error has reached the waiting caller.
    if (!window.create_error().empty()) {
      created.set_value(Error{window.create_error()});
      return;
    }
    try {
      window.build_handler(build);
      // Success is reported before run(), so the starting thread stops waiting while the event
      // loop runs.
      created.set_value(Status{});
      reported = true;
      window.run();
    } catch (const std::exception& e) {
      report_window_panic(e.what());
    } catch (...) {
      report_window_panic("an unknown failure");
    }
    if (!reported) {
      created.set_value(Status{});
      reported = true;
    }
    // Released on its own guard, so a failing handler still lets the window itself be torn down.
    try {
      window.release_handler();
    } catch (...) {
      report_window_panic("a failure while closing the window");
    }
  } catch (...) {
    report_window_panic("a failure while creating the window");
    if (!reported) created.set_value(Status{});
  }
}

class X11ChildWindow final : public ChildWindow {
 public:
  X11ChildWindow(std::thread thread, std::shared_ptr<WindowWaker> waker)
      : thread_(std::move(thread)), waker_(std::move(waker)) {}
  // Closing in the destructor keeps a joinable std::thread from being destroyed, which would end
  // the process.
  ~X11ChildWindow() override { close(); }

  void close() override {
    if (!thread_.joinable()) return;
    // The flag is stored before the wake, so the loop sees it when poll returns.
    waker_->close_requested.store(true);
    waker_->wake();
    // Joining its own thread would deadlock, so a close from the window's handler detaches
    // instead.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // closed from inside its own handler: the loop ends on its own
    } else {
      thread_.join();
    }
  }

 private:
  std::thread thread_;
  std::shared_ptr<WindowWaker> waker_;
};

// "Xft.dpi:\t144" in the resource string the desktop publishes on the root window.
std::optional<double> xft_dpi_scale(const X11Library& lib, Display* display) {
  const char* resources = lib.XResourceManagerString(display);
  if (resources == nullptr) return std::nullopt;
  const std::string text(resources);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // The last line may lack a newline, in which case it runs to the end of the text.
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    // Eight is the length of "Xft.dpi:"; spaces and tabs after it are skipped before the number is
    // parsed.
    std::size_t start = 8;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    if (auto dpi = parse_f64_text(line.substr(start)); dpi && valid_scale(*dpi)) return *dpi / 96.0;
  }
  return std::nullopt;
}

Result<std::pair<std::thread, std::shared_ptr<WindowWaker>>> start_window_thread(
    std::uint64_t parent, const WindowOptions& options, HandlerBuilder build,
    const char* thread_name) {
  auto lib = x11_library();
  if (!lib) return Error{lib.error()};
  auto waker = std::make_shared<WindowWaker>();
  // Shared with the thread, so the promise stays alive however the two threads' lifetimes end.
  auto created = std::make_shared<std::promise<Status>>();
  std::future<Status> outcome = created->get_future();
  std::thread thread;
  try {
    thread = std::thread([lib = *lib, parent, options, build = std::move(build), waker, created,
                          thread_name]() mutable {
      // A name that cannot be set is not treated as an error.
      static_cast<void>(set_current_thread_name(thread_name));
      window_thread(*lib, parent, std::move(options), std::move(build), waker, *created);
    });
  } catch (const std::system_error& e) {
    return Error{std::string("cannot start the window thread: ") + e.what()};
  }
  // Blocks until window_thread has reported the outcome of creating the window.
  Status status = outcome.get();
  if (!status) {
    // The thread has already returned after a creation failure, so this join finishes promptly.
    thread.join();
    return Error{status.error()};
  }
  return std::pair{std::move(thread), std::move(waker)};
}

}  // namespace

// The KOVRA_SCALE-style override from kovra_scale_env wins, then the desktop's Xft.dpi, then 1.0.
double system_scale(void* x11_display) {
  if (auto forced = kovra_scale_env()) return *forced;
  auto lib = x11_library();
  if (lib && x11_display != nullptr) {
    if (auto dpi = xft_dpi_scale(**lib, static_cast<Display*>(x11_display))) return *dpi;
  }
  return 1.0;
}

// Opens and closes a trial connection; returns the reason no window can be shown, or nothing when
// one can.
std::optional<std::string> window_system_unavailable() {
  auto lib = x11_library();
  if (!lib) return lib.error();
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::string("no X display (DISPLAY is not set)");
  Display* display = (*lib)->XOpenDisplay(nullptr);
  if (display == nullptr) return "cannot open the X display \"" + std::string(name) + "\"";
  (*lib)->XCloseDisplay(display);
  return std::nullopt;
}

// Blocks until the window's event loop ends and its thread has finished.
Status open_window(const WindowOptions& options, HandlerBuilder build) {
  auto started = start_window_thread(0, options, std::move(build), "kovra-window");
  if (!started) return Error{started.error()};
  started->first.join();
  return {};
}

Result<std::unique_ptr<ChildWindow>> open_child_window(std::uint64_t parent,
                                                       const WindowOptions& options,
                                                       HandlerBuilder build) {
  // The child runs on its own thread; the returned object stops and joins it when closed or
  // destroyed.
  auto started = start_window_thread(parent, options, std::move(build), "kovra-editor-win");
  if (!started) return Error{started.error()};
  return std::unique_ptr<ChildWindow>(
      std::make_unique<X11ChildWindow>(std::move(started->first), std::move(started->second)));
}

}  // namespace kovra::window

// The window shell's entry points on Windows and the message loop of a window thread.
#include <windows.h>

#include <algorithm>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/concurrency/thread_name.hpp"
#include "platform/window/shell_common.hpp"
#include "platform/window/win32/window.hpp"
#include "platform/window/window.hpp"

namespace kovra::window {
namespace {

thread_local MessageLoop* t_current_loop = nullptr;

// A child window's handle for its opener: closes the window on the window's own thread and,
// when the window has a thread of its own, waits for that thread.
class Win32ChildWindow final : public ChildWindow {
 public:
  Win32ChildWindow(HWND hwnd, std::weak_ptr<Win32Window> window, std::thread thread)
      : hwnd_(hwnd), window_(std::move(window)), thread_(std::move(thread)) {}
  ~Win32ChildWindow() override { close(); }

  void close() override {
    if (closed_) return;
    closed_ = true;
    if (IsWindow(hwnd_)) {
      if (GetWindowThreadProcessId(hwnd_, nullptr) == GetCurrentThreadId()) {
        if (auto window = window_.lock()) window->destroy();
      } else {
        SendMessageW(hwnd_, kCloseWindowMessage, 0, 0);
      }
    }
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // closed from inside its own handler: the loop ends on its own
    } else {
      thread_.join();
    }
  }

 private:
  HWND hwnd_;
  std::weak_ptr<Win32Window> window_;
  std::thread thread_;
  bool closed_ = false;
};

// Builds a window's handler; the failure's text when the builder fails.
std::optional<std::string> build_handler_of(Win32Window& window, const HandlerBuilder& build) {
  try {
    window.build_handler(build);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("an unknown failure");
  }
  return std::nullopt;
}

// Creates a child window on the calling thread, adds it to the thread's loop and builds its
// handler.
Result<std::shared_ptr<Win32Window>> create_child(MessageLoop& loop, HWND parent,
                                                  const WindowOptions& options,
                                                  const HandlerBuilder& build) {
  auto window = std::make_shared<Win32Window>(parent, options);
  if (!window->create_error().empty()) return Error{window->create_error()};
  loop.add(window);
  if (auto failure = build_handler_of(*window, build)) {
    window->destroy();
    return Error{"the window's handler could not be built: " + *failure};
  }
  return window;
}

// Runs the loop until the window closes, reports a failure, then drops the handler and the
// window (with any child window of the thread still inside it).
void run_and_close(MessageLoop& loop, Win32Window& window) {
  loop.run(window);
  if (loop.failure()) report_window_panic(loop.failure()->c_str());
  window.release_handler();
  window.destroy();
}

}  // namespace

MessageLoop* MessageLoop::current() {
  return t_current_loop;
}

MessageLoop::MessageLoop() : next_frame_(std::chrono::steady_clock::now()), outer_(t_current_loop) {
  t_current_loop = this;
}

MessageLoop::~MessageLoop() {
  t_current_loop = outer_;
}

void MessageLoop::add(std::shared_ptr<Win32Window> window) {
  windows_.push_back(std::move(window));
}

void MessageLoop::remove(const Win32Window* window) {
  std::erase_if(windows_, [window](const auto& w) { return w.get() == window; });
}

std::vector<std::shared_ptr<Win32Window>> MessageLoop::children_of(HWND root) const {
  std::vector<std::shared_ptr<Win32Window>> children;
  for (const auto& w : windows_) {
    if (!w->top_level() && w->hwnd() != nullptr && GetAncestor(w->hwnd(), GA_ROOT) == root) {
      children.push_back(w);
    }
  }
  return children;
}

void MessageLoop::fail(std::string what) {
  if (!failure_) failure_ = std::move(what);
}

void MessageLoop::frame_if_due() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_frame_) return;
  // A handler may open or close windows: those closed meanwhile get no frame.
  const auto snapshot = windows_;
  for (const auto& w : snapshot) {
    if (failure_) break;
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->frame();
  }
  next_frame_ += kFrameInterval;
  if (next_frame_ < now) next_frame_ = now + kFrameInterval;
}

void MessageLoop::run(const Win32Window& owner) {
  next_frame_ = std::chrono::steady_clock::now();
  auto done = [&] { return owner.closed() || failure_.has_value(); };
  while (!done()) {
    MSG message;
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) break;
    frame_if_due();
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_frame_) continue;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_frame_ - now);
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

double system_scale(void*) {
  if (auto forced = kovra_scale_env()) return *forced;
  const UINT dpi = GetDpiForSystem();
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

std::optional<std::string> window_system_unavailable() {
  return std::nullopt;
}

Status open_window(const WindowOptions& options, HandlerBuilder build) {
  MessageLoop loop;
  auto window = std::make_shared<Win32Window>(nullptr, options);
  if (!window->create_error().empty()) return Error{window->create_error()};
  loop.add(window);
  // A builder that fails is a failure of the window's thread: reported, and the open returns.
  if (auto failure = build_handler_of(*window, build)) {
    loop.fail(std::move(*failure));
  } else {
    window->show();
  }
  run_and_close(loop, *window);
  return {};
}

Result<std::unique_ptr<ChildWindow>> open_child_window(std::uint64_t parent,
                                                       const WindowOptions& options,
                                                       HandlerBuilder build) {
  const HWND parent_hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(parent));
  if (!IsWindow(parent_hwnd)) return Error{std::string("the parent window does not exist")};
  MessageLoop* loop = MessageLoop::current();
  if (loop != nullptr && GetWindowThreadProcessId(parent_hwnd, nullptr) == GetCurrentThreadId()) {
    auto window = create_child(*loop, parent_hwnd, options, build);
    if (!window) return Error{window.error()};
    return std::unique_ptr<ChildWindow>(
        std::make_unique<Win32ChildWindow>((*window)->hwnd(), *window, std::thread{}));
  }

  // Opened from elsewhere: the window gets a thread and a loop of its own.
  struct Opened {
    HWND hwnd;
    std::weak_ptr<Win32Window> window;  // used only on the window's thread
  };
  using Created = Result<Opened>;
  auto created = std::make_shared<std::promise<Created>>();
  std::future<Created> outcome = created->get_future();
  std::thread thread;
  try {
    thread = std::thread([parent_hwnd, options, build = std::move(build), created] {
      static_cast<void>(set_current_thread_name("kovra-editor-win"));
      MessageLoop own_loop;
      auto window = create_child(own_loop, parent_hwnd, options, build);
      if (!window) {
        created->set_value(Error{window.error()});
        return;
      }
      created->set_value(Opened{(*window)->hwnd(), *window});
      run_and_close(own_loop, **window);
    });
  } catch (const std::system_error& e) {
    return Error{std::string("cannot start the window thread: ") + e.what()};
  }
  Created window = outcome.get();
  if (!window) {
    thread.join();
    return Error{window.error()};
  }
  return std::unique_ptr<ChildWindow>(
      std::make_unique<Win32ChildWindow>(window->hwnd, window->window, std::move(thread)));
}

}  // namespace kovra::window

// A window handler for shell tests: records every event and counts frames (read from the test
// thread), answers keys with a chosen status and runs an optional hook each frame.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/window/window.hpp"

namespace kovra::test {

struct WindowRecorder {
  std::mutex mutex;
  std::vector<window::Event> events;
  std::atomic<int> frames{0};
  std::atomic<std::uint64_t> x11_window{0};
  std::atomic<void*> win32_window{nullptr};
  std::atomic<bool> released{false};
  std::atomic<window::EventStatus> key_answer{window::EventStatus::Captured};
  window::EventStatus drag_answer = window::EventStatus::AcceptDrop;
  // Runs on the window's thread with the frame's number (1 for the first).
  std::function<void(window::Window&, int)> on_frame;
  // Runs on the window's thread when the handler is dropped.
  std::function<void()> on_release;

  template <typename T>
  std::vector<T> of() {
    std::lock_guard lock(mutex);
    std::vector<T> out;
    for (const window::Event& e : events) {
      if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
  }
};

class RecordingHandler final : public window::WindowHandler {
 public:
  explicit RecordingHandler(WindowRecorder& recorder) : recorder_(recorder) {}
  ~RecordingHandler() override {
    if (recorder_.on_release) recorder_.on_release();
    recorder_.released = true;
  }
  void on_frame(window::Window& window) override {
    const int frame = ++recorder_.frames;
    if (recorder_.on_frame) recorder_.on_frame(window, frame);
  }
  window::EventStatus on_event(window::Window& /*window*/, const window::Event& event) override {
    using window::EventStatus;
    std::lock_guard lock(recorder_.mutex);
    recorder_.events.push_back(event);
    if (std::holds_alternative<window::KeyboardEvent>(event)) return recorder_.key_answer;
    if (std::holds_alternative<window::DragEntered>(event) ||
        std::holds_alternative<window::DragMoved>(event) ||
        std::holds_alternative<window::DragDropped>(event)) {
      return recorder_.drag_answer;
    }
    return EventStatus::Ignored;
  }

 private:
  WindowRecorder& recorder_;
};

inline window::HandlerBuilder recording(WindowRecorder& recorder) {
  return [&recorder](window::Window& window) {
    recorder.x11_window = window.native().x11_window;
    recorder.win32_window = window.native().win32_window;
    return std::make_unique<RecordingHandler>(recorder);
  };
}

}  // namespace kovra::test

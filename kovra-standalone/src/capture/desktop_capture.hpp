// What the capture worker needs of a desktop-audio capture, whatever records it (PulseAudio on
// Linux; on Windows nothing yet, so asking for it fails like any source that cannot open): a
// way to start one for the output stream's format, and a handle whose release ends it. The
// recording threads watch a shared stop flag; releasing the handle sets it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kovra-standalone/src/capture/capture_control.hpp"
#include "kovra-standalone/src/capture/capture_ring.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

// How messages and the window title name desktop audio as a source.
inline constexpr std::string_view kDesktopStreamName = "Desktop Audio";

struct DesktopCaptureRequest {
  std::size_t output_channels = 0;
  double sample_rate = 0.0;
  std::shared_ptr<CaptureRing> ring;
  CaptureRequestSender requests;  // for failure and restart reports
  std::uint64_t generation = 0;   // carried by every report of this capture
};

// A running desktop capture. Destroying (or stopping) it sets the stop flag; the recording
// threads then end on their own without pushing anything more.
class DesktopCapture {
 public:
  explicit DesktopCapture(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
  DesktopCapture(DesktopCapture&&) noexcept = default;
  DesktopCapture& operator=(DesktopCapture&& other) noexcept {
    if (this != &other) {
      stop();
      stop_ = std::move(other.stop_);
    }
    return *this;
  }
  DesktopCapture(const DesktopCapture&) = delete;
  DesktopCapture& operator=(const DesktopCapture&) = delete;
  ~DesktopCapture() { stop(); }

  void stop() {
    if (stop_ != nullptr) stop_->store(true);
  }
  const std::shared_ptr<std::atomic<bool>>& stop_flag() const { return stop_; }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
};

struct DesktopCaptureStarted {
  DesktopCapture capture;
  std::string source_name;  // what is being recorded (the monitor source's name)
};

// Starts desktop capture or says why it cannot.
using DesktopStarter = std::function<Result<DesktopCaptureStarted>(DesktopCaptureRequest)>;

// The system's desktop capture (one implementation per operating system).
Result<DesktopCaptureStarted> start_desktop_capture(DesktopCaptureRequest request);

}  // namespace kovra::standalone

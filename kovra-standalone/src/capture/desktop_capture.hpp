// What the capture worker needs of a desktop-audio capture, whatever records it (PulseAudio's
// monitor of the default sink on Linux, a loopback stream on the output device on Windows): a
// way to start one for the output stream's format, and a handle whose release ends it. The
// recording and watching threads watch a shared stop flag; releasing the handle sets it, and
// also closes the loopback stream and waits for a watcher the capture owns.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "kovra-standalone/src/capture/capture_control.hpp"
#include "kovra-standalone/src/capture/capture_ring.hpp"
#include "platform/audio/backend.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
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
  // Where a loopback capture finds the output devices (null: the system's), and the output
  // device whose sound it records (absent: the default output device, followed as it changes).
  audio::Backend* audio = nullptr;
  std::optional<std::string> output_device;
};

// A running desktop capture. Destroying (or stopping) it sets the stop flag; the recording
// threads then end on their own without pushing anything more.
class DesktopCapture {
 public:
  // `stream` is a recording stream the capture owns (loopback); `watcher` a thread of its own
  // that ends soon after the stop flag is set.
  explicit DesktopCapture(std::shared_ptr<std::atomic<bool>> stop,
                          std::unique_ptr<audio::Stream> stream = nullptr, std::thread watcher = {})
      : stop_(std::move(stop)), stream_(std::move(stream)), watcher_(std::move(watcher)) {}
  DesktopCapture(DesktopCapture&&) noexcept = default;
  DesktopCapture& operator=(DesktopCapture&& other) noexcept {
    if (this != &other) {
      close();
      stop_ = std::move(other.stop_);
      stream_ = std::move(other.stream_);
      watcher_ = std::move(other.watcher_);
    }
    return *this;
  }
  DesktopCapture(const DesktopCapture&) = delete;
  DesktopCapture& operator=(const DesktopCapture&) = delete;
  ~DesktopCapture() { close(); }

  void stop() {
    if (stop_ != nullptr) stop_->store(true);
  }
  const std::shared_ptr<std::atomic<bool>>& stop_flag() const { return stop_; }

 private:
  // No frame of this capture reaches the ring once this returns.
  void close() noexcept {
    stop();
    stream_.reset();
    if (watcher_.joinable()) watcher_.join();
  }

  std::shared_ptr<std::atomic<bool>> stop_;
  std::unique_ptr<audio::Stream> stream_;
  std::thread watcher_;
};

struct DesktopCaptureStarted {
  DesktopCapture capture;
  // What is being recorded (the monitor source's or the output device's name); absent when
  // the device's name cannot be read.
  std::optional<std::string> source_name;
};

// How the verbose line names a source once it runs: this build's own order (the Linux build says
// "Capture: DesktopOutput via <monitor>", the Windows build "Capture: <device> via DesktopOutput").
enum class CaptureLineOrder : std::uint8_t { SourceFirst, DeviceFirst };
extern const CaptureLineOrder kPlatformCaptureLineOrder;

// Starts desktop capture or says why it cannot.
using DesktopStarter = std::function<Result<DesktopCaptureStarted>(DesktopCaptureRequest)>;

// The system's desktop capture (one implementation per operating system).
Result<DesktopCaptureStarted> start_desktop_capture(DesktopCaptureRequest request);

}  // namespace kovra::standalone

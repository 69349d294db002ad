#include "kovra-standalone/src/capture/capture_worker.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "kovra-standalone/src/base/devices.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/capture/capture_device.hpp"
#include "kovra-standalone/src/capture/desktop_capture.hpp"

namespace kovra::standalone {
namespace {

using ActiveCapture = std::variant<std::monostate, std::unique_ptr<audio::Stream>, DesktopCapture>;
using Clock = std::chrono::steady_clock;

// How the line that says a reopened source runs again names it.
std::string_view running_source_label(CaptureSource source) {
  return source == CaptureSource::DesktopOutput ? kDesktopStreamName : "Device Input";
}

class CaptureWorker {
 public:
  explicit CaptureWorker(CaptureWorkerArgs& args) : args_(args), cells_(*args.cells) {}

  // False once the worker is to end.
  bool handle(CaptureRequest request) {
    return std::visit([this](auto& r) { return serve(r); }, request);
  }

  void close_on_exit() { close_active(); }

  // A source that stopped by itself (its stream failed, the sound server went away) is reopened
  // until it runs again.
  bool retrying() const { return retrying_; }

  void retry() {
    ++generation_;
    if (switch_source(current_, true)) retrying_ = false;
  }

  // Device input delivers frames all the time, silence included; a stream that stops delivering
  // is stuck (PulseAudio's plug-in can deadlock when its server goes away) and is watched for.
  bool watching() const {
    return current_ == CaptureSource::DeviceInput && !retrying_ &&
           cells_.status.load() == CaptureStatus::Active;
  }

  // The periodic look while a source runs: a device input that delivered nothing for
  // kStalledAfter is replaced by a fresh stream, and captured audio that was lost is said.
  void check_delivery(Clock::time_point now) {
    note_losses();
    if (!watching()) return;
    const std::uint64_t pushed = args_.ring->pushed();
    if (pushed != last_pushed_) {
      last_pushed_ = pushed;
      last_delivery_ = now;
      return;
    }
    if (now - last_delivery_ < args_.services.stalled_after) return;
    restart_failed_source("device input delivered no audio for " +
                          std::to_string(args_.services.stalled_after.count()) + " ms");
  }

 private:
  bool serve(const CaptureSwitch& r) {
    retrying_ = false;
    ++generation_;
    const bool opened = switch_source(r.source);
    current_ = opened ? r.source : CaptureSource::Off;
    return true;
  }

  bool serve(const CaptureSelectDevice& r) {
    args_.device_name = r.name;
    set_text_cell(cells_.device_name, r.name);
    if (current_ == CaptureSource::DeviceInput) {
      // The source stays DeviceInput even when the reopen fails, so the next selection retries.
      ++generation_;
      (void)switch_source(CaptureSource::DeviceInput);
    }
    return true;
  }

  bool serve(const CaptureRestartDesktop& r) {
    if (r.generation.has_value() && *r.generation != generation_) return true;
    if (current_ != CaptureSource::DesktopOutput) return true;
    ++generation_;
    const bool opened = switch_source(CaptureSource::DesktopOutput, retrying_);
    if (!retrying_) current_ = opened ? CaptureSource::DesktopOutput : CaptureSource::Off;
    if (opened) retrying_ = false;
    return true;
  }

  bool serve(const CaptureDesktopStopped& r) {
    if (current_ != CaptureSource::DesktopOutput) return true;
    retrying_ = false;
    stop_source(r.message);
    return true;
  }

  bool serve(const CaptureFailed& r) {
    if (r.source != current_ || r.generation != generation_) return true;
    if (r.source == CaptureSource::Off) return true;
    restart_failed_source(r.message);
    return true;
  }

  // The sound server went away, or only our stream did, or the stream stopped delivering: the
  // source is still wanted (desktop capture keeps the output locked silent), so it is reopened
  // at once and then every second.
  void restart_failed_source(const std::string& message) {
    close_active();
    args_.ring->clear();
    cells_.capture_active.store(false);
    warn_on_stderr("capture stopped: " + message + "; reopening it every second");
    note_error(current_, message);
    cells_.status.store(CaptureStatus::Starting);
    retrying_ = true;
    retry();
  }

  // Mirrors the ring's loss counts into the cells and says each new loss with -v.
  void note_losses() {
    const std::uint64_t dropped = args_.ring->dropped();
    const std::uint64_t overruns = args_.ring->overruns();
    const std::uint64_t new_dropped = dropped - cells_.frames_dropped.load();
    const std::uint64_t new_overruns = overruns - cells_.overruns.load();
    if (new_dropped == 0 && new_overruns == 0) return;
    cells_.frames_dropped.store(dropped);
    cells_.overruns.store(overruns);
    set_text_cell(cells_.losses, capture_loss_detail(dropped, overruns, args_.sample_rate));
    verbose_line("capture lost audio: " +
                 capture_loss_detail(new_dropped, new_overruns, args_.sample_rate));
  }

  bool serve(const CaptureStop&) {
    retrying_ = false;
    if (current_ == CaptureSource::DesktopOutput) unlock_output();
    close_active();
    return false;
  }

  void close_active() { active_ = std::monostate{}; }

  // Desktop capture no longer holds the output silent: it follows the user's choice again.
  void unlock_output() {
    SpeakerFlags& speaker = *args_.speaker;
    speaker.output_enabled.store(speaker.output_wanted.load());
    speaker.feedback_lock.store(false);
  }

  void stop_source(const std::string& message) {
    close_active();
    args_.ring->clear();
    cells_.capture_active.store(false);
    if (current_ == CaptureSource::DesktopOutput) unlock_output();
    // Printed before the cells change, so whoever sees the error also finds its line.
    warn_on_stderr("capture stopped: " + message);
    fail(current_, message);
    current_ = CaptureSource::Off;
  }

  // Why `source` failed, for whoever reads the cells.
  void note_error(CaptureSource source, const std::string& message) {
    cells_.failed_source.store(source);
    set_text_cell(cells_.last_error, message);
  }

  // The message goes in before the status: whoever sees Error finds its text.
  void fail(CaptureSource source, const std::string& message) {
    note_error(source, message);
    cells_.requested.store(CaptureSource::Off);
    cells_.status.store(CaptureStatus::Error);
  }

  // Closes what runs and opens `source` under the current generation; true when it runs. A
  // retry keeps the source wanted when it fails: no message, the output stays locked, and the
  // failure's text is the last error.
  bool switch_source(CaptureSource source, bool retry = false) {
    close_active();
    cells_.capture_active.store(false);
    args_.ring->clear();
    if (args_.speaker->feedback_lock.load() && source != CaptureSource::DesktopOutput) {
      unlock_output();
    }
    if (source == CaptureSource::Off) {
      cells_.requested.store(CaptureSource::Off);
      cells_.status.store(CaptureStatus::Off);
      return false;
    }
    cells_.requested.store(source);
    cells_.status.store(CaptureStatus::Starting);
    if (!retry) set_text_cell(cells_.last_error, std::nullopt);

    Result<std::pair<ActiveCapture, std::optional<std::string>>> opened =
        source == CaptureSource::DesktopOutput ? open_desktop() : open_device();
    if (!opened && retry) {
      note_error(source, opened.error());
      return false;
    }
    if (!opened) {
      unlock_output();
      warn_on_stderr("capture enable failed: " + opened.error());
      fail(source, opened.error());
      return false;
    }
    args_.ring->clear();
    active_ = std::move(opened->first);
    last_pushed_ = args_.ring->pushed();
    last_delivery_ = Clock::now();
    cells_.capture_active.store(true);
    // Said before the status changes, so whoever sees Active also finds the lines.
    if (retry) {
      warn_on_stderr("capture running again: " + std::string(running_source_label(source)));
      set_text_cell(cells_.last_error, std::nullopt);
    }
    const std::optional<std::string>& name = opened->second;
    if (source == CaptureSource::DeviceInput) set_text_cell(cells_.device_name, name);
    const std::string device = name.value_or("system default");
    const std::string label(capture_source_name(source));
    verbose_line("Capture: " + (args_.services.line_order == CaptureLineOrder::DeviceFirst
                                    ? device + " via " + label
                                    : label + " via " + device));
    cells_.status.store(CaptureStatus::Active);
    return true;
  }

  Result<std::pair<ActiveCapture, std::optional<std::string>>> open_desktop() {
    args_.speaker->feedback_lock.store(true);
    args_.speaker->output_enabled.store(false);
    if (!args_.services.start_desktop) return Error{"desktop capture is not available"};
    std::optional<std::string> output_device;
    if (args_.services.output_device) output_device = read_text_cell(*args_.services.output_device);
    Result<DesktopCaptureStarted> started = args_.services.start_desktop(DesktopCaptureRequest{
        args_.output_channels, args_.sample_rate, args_.ring, args_.own_sender, generation_,
        args_.services.audio, std::move(output_device)});
    if (!started) return Error{started.error()};
    return std::pair<ActiveCapture, std::optional<std::string>>{std::move(started->capture),
                                                                std::move(started->source_name)};
  }

  Result<std::pair<ActiveCapture, std::optional<std::string>>> open_device() {
    if (args_.services.audio == nullptr) return Error{"no input device available"};
    Result<DeviceInputCapture> opened = open_device_input(
        *args_.services.audio, args_.device_name, args_.output_channels, args_.sample_rate,
        args_.ring, warn_on_stderr,
        CaptureErrorSink{args_.own_sender, generation_, CaptureSource::DeviceInput});
    if (!opened) return Error{opened.error()};
    return std::pair<ActiveCapture, std::optional<std::string>>{std::move(opened->stream),
                                                                std::move(opened->device_name)};
  }

  CaptureWorkerArgs& args_;
  CaptureCells& cells_;
  CaptureSource current_ = CaptureSource::Off;
  std::uint64_t generation_ = 0;
  bool retrying_ = false;
  std::uint64_t last_pushed_ = 0;
  Clock::time_point last_delivery_;
  ActiveCapture active_;
};

}  // namespace

CaptureServices system_capture_services() {
  return CaptureServices{&audio::system_backend(), start_desktop_capture, nullptr,
                         kPlatformCaptureLineOrder, std::chrono::milliseconds(1000)};
}

void capture_worker_main(CaptureWorkerArgs args) noexcept {
  try {
    CaptureWorker worker(args);
    for (;;) {
      std::optional<CaptureRequest> request;
      if (worker.retrying()) {
        ChannelRecv<CaptureRequest> received = args.requests.recv_for(args.retry_interval);
        if (received.status == ChannelRecvStatus::Timeout) {
          try {
            worker.retry();
          } catch (...) {
            // Out of memory: the next second tries again.
          }
          continue;
        }
        request = std::move(received.value);
      } else {
        ChannelRecv<CaptureRequest> received = args.requests.recv_for(args.check_interval);
        if (received.status == ChannelRecvStatus::Timeout) {
          try {
            worker.check_delivery(Clock::now());
          } catch (...) {
            // Out of memory: the next look tries again.
          }
          continue;
        }
        request = std::move(received.value);
      }
      if (!request) break;
      bool go_on = true;
      try {
        go_on = worker.handle(std::move(*request));
      } catch (...) {
        // One request failing (out of memory) must not end the worker; the next one may work.
      }
      if (!go_on) return;
    }
    worker.close_on_exit();
  } catch (...) {
    // Nothing may escape a worker thread.
  }
}

}  // namespace kovra::standalone

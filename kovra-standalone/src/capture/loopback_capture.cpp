#include "kovra-standalone/src/capture/loopback_capture.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "kovra-standalone/src/base/devices.hpp"
#include "kovra-standalone/src/capture/input_stream.hpp"
#include "platform/concurrency/thread_name.hpp"

namespace kovra::standalone {
namespace {

// The stop flag is looked at this often while the watcher waits, which bounds how long closing
// the capture waits for it.
constexpr std::chrono::milliseconds kStopCheck{20};

struct DefaultWatch {
  audio::Backend* backend = nullptr;
  std::optional<std::string> captured;  // the default output's name when capture began
  std::shared_ptr<std::atomic<bool>> stop;
  CaptureRequestSender requests;
  std::uint64_t generation = 0;
  std::chrono::milliseconds interval{};
};

// False once the stop flag is set.
bool wait_unless_stopped(const std::atomic<bool>& stop, std::chrono::milliseconds interval) {
  const auto until = std::chrono::steady_clock::now() + interval;
  while (!stop.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kStopCheck, until - now));
  }
  return false;
}

// Devices are told apart by name: the library's interface has nothing steadier, and two
// outputs of one name are rare enough that missing a change between them costs little.
void watch_default_output(DefaultWatch watch) noexcept {
  try {
    while (wait_unless_stopped(*watch.stop, watch.interval)) {
      std::unique_ptr<audio::Device> device =
          watch.backend->default_device(audio::Direction::Output);
      // No default at the moment: when that loses the endpoint, the stream's error says so.
      if (device == nullptr) continue;
      std::optional<std::string> name;
      if (auto read = device->name()) name = std::move(*read);
      if (name == watch.captured) continue;
      if (watch.stop->load()) return;
      (void)watch.requests.send(CaptureRestartDesktop{watch.generation, std::nullopt});
      return;
    }
  } catch (...) {
    // Out of memory: the capture goes on without following the default.
  }
}

}  // namespace

Result<DesktopCaptureStarted> start_loopback_capture(DesktopCaptureRequest request,
                                                     std::chrono::milliseconds watch_interval) {
  audio::Backend& backend = request.audio != nullptr ? *request.audio : audio::system_backend();
  std::unique_ptr<audio::Device> device =
      request.output_device
          ? match_device(backend, *request.output_device, audio::Direction::Output)
          : backend.default_device(audio::Direction::Output);
  if (device == nullptr) return Error{"no audio output device is available for desktop capture"};
  std::optional<std::string> name;
  if (auto read = device->name()) name = std::move(*read);

  // An output device's default configuration is its shared-mode mix format; a device that only
  // records has none.
  Result<audio::DeviceConfig> mix = device->default_config(audio::Direction::Output);
  if (!mix) return Error{"could not query the output mix format: " + mix.error()};
  const InputConfig config{mix->channels, mix->sample_rate, mix->sample_format};
  Result<std::unique_ptr<audio::Stream>> stream = build_input_stream(
      *device, config, request.output_channels, request.ring,
      CaptureErrorSink{request.requests, request.generation, CaptureSource::DesktopOutput},
      request.sample_rate);
  if (!stream) return Error{"could not start WASAPI loopback capture: " + stream.error()};

  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread watcher;
  if (!request.output_device) {
    try {
      watcher = std::thread([watch = DefaultWatch{&backend, name, stop, request.requests,
                                                  request.generation, watch_interval}]() mutable {
        (void)set_current_thread_name(kLoopbackWatchThreadName);
        watch_default_output(std::move(watch));
      });
    } catch (const std::exception&) {
      // Capture runs all the same; it only stays on this device when the default moves.
    }
  }
  return DesktopCaptureStarted{DesktopCapture(stop, std::move(*stream), std::move(watcher)),
                               std::move(name)};
}

}  // namespace kovra::standalone

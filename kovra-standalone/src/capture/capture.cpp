/*
 * Builds the capture side once at start-up. setup_capture reads the input device only for its
 * name, stores that name in the shared cells, and opens a request channel whose receiver goes to a
 * new worker thread. It then wraps the sender and the thread in a guard, and only after that sends
 * the start-up source. If no worker started, that request ends as an error. The guard's destructor
 * sends a stop and waits for the worker to end.
 */
#include "kovra-standalone/src/capture/capture.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "kovra-standalone/src/base/devices.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/capture/capture_device.hpp"
#include "platform/concurrency/thread_name.hpp"

namespace kovra::standalone {
namespace {

// Off falls out of the switch, as would any value the switch does not name, and gets the hint for
// turning input on.
std::string start_up_detail(CaptureSource source) {
  switch (source) {
    case CaptureSource::DesktopOutput:
      return "desktop audio requested";
    case CaptureSource::DeviceInput:
      return "device input requested";
    case CaptureSource::Off:
      break;
  }
  return "disabled - press Ctrl+I in the window or pass --input-enabled on";
}

}  // namespace

CaptureWorkerGuard::~CaptureWorkerGuard() {
  (void)requests_.send(CaptureStop{});
  requests_.reset();
  if (!worker_.joinable()) return;
  // The last holder of the guard can be the worker thread itself, and a thread cannot join itself,
  // so it is detached instead.
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

CaptureSetup setup_capture(const HostSettings& options, std::size_t output_channels,
                           double sample_rate, std::shared_ptr<SpeakerFlags> speaker,
                           std::uint64_t max_block, CaptureServices services) {
  CaptureSetup setup;
  setup.ring = std::make_shared<CaptureRing>(sample_rate, max_block);

  std::unique_ptr<audio::Device> device;
  if (services.audio != nullptr) device = resolve_input_device(*services.audio, options.input);
  std::optional<std::string> device_name;
  if (device == nullptr) {
    warn_on_stderr("Note: no input device found - input-enable will be a no-op.");
  } else if (auto name = device->name()) {
    device_name = std::move(*name);
  }
  // A device whose name cannot be read counts as unavailable, just like no device at all.
  setup.input_available = device_name.has_value();
  device.reset();

  auto cells = std::make_shared<CaptureCells>();
  set_text_cell(cells->device_name, device_name);
  auto [sender, receiver] = make_channel<CaptureRequest>();
  setup.control.requests = sender;
  setup.control.cells = cells;
  setup.capture_active = setup.control.capture_active();

  // A --input name that matches nothing stays the wanted device: device input then reports the
  // missing match instead of quietly recording from the default input.
  std::optional<std::string> wanted_device = device_name ? device_name : options.input;
  CaptureWorkerArgs args{std::move(receiver), sender, std::move(wanted_device), setup.ring,
                         std::move(speaker),  cells,  output_channels,          sample_rate,
                         std::move(services)};
  std::thread worker;
  try {
    worker = std::thread([args = std::move(args)]() mutable {
      (void)set_current_thread_name(kCaptureWorkerName);
      capture_worker_main(std::move(args));
    });
  } catch (const std::exception&) {
    // The receiver went with the thread that never started, so every request now fails.
  }
  setup.worker = std::make_shared<CaptureWorkerGuard>(std::move(sender), std::move(worker));

  // With no --capture-source and input enabled, the start is DeviceInput. With neither it is Off,
  // no request is sent, and the cells keep their initial Off.
  const CaptureSource start_source = options.capture_source.value_or(
      options.input_enabled.value_or(false) ? CaptureSource::DeviceInput : CaptureSource::Off);
  if (start_source != CaptureSource::Off) request_capture_source(setup.control, start_source);

  verbose_line("Input:  " + device_name.value_or("(none)") + " (" + start_up_detail(start_source) +
               ")");
  return setup;
}

}  // namespace kovra::standalone

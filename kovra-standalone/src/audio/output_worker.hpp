// The output worker: the thread "kovra-standalone-output" that owns the output stream. It builds
// the first stream and reports whether it runs, then serves commands that move the output to
// another device or bus layout, rebuilding the stream each time. It ends when every sender of its
// command channel is gone, dropping its stream first (which stops the output callback).
//
// Only this thread builds, starts or drops output streams, and only it writes the current device
// name, the bus-layout index and the largest block the plug-in is prepared for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovra-core/src/plugin_descriptor.hpp"
#include "kovra-standalone/src/audio/output_callback.hpp"
#include "kovra-standalone/src/base/devices.hpp"
#include "kovra-standalone/src/base/plugin_type.hpp"
#include "platform/audio/backend.hpp"
#include "platform/concurrency/channel.hpp"
#include "platform/concurrency/poison_mutex.hpp"

namespace kovra::standalone {

inline constexpr std::string_view kOutputWorkerName = "kovra-standalone-output";

// Run the output on the named device, or on the default output device when the name is absent.
struct SwitchDevice {
  std::optional<std::string> name;
};
// Run the plug-in in another bus layout on the current device.
struct SwitchBusLayout {
  std::size_t index = 0;
};
// The stream built as number `stream` has stopped for good (its error callback fired). Sent by
// that stream itself; the worker then reopens the output about once a second until it runs.
struct OutputStreamFailed {
  std::uint64_t stream = 0;
  std::string message;
};
using OutputCommand = std::variant<SwitchDevice, SwitchBusLayout, OutputStreamFailed>;

inline constexpr std::chrono::milliseconds kOutputReopenInterval{1000};

// The worker's start-up report: no text when the first stream runs, else why it does not.
using OutputReport = std::optional<std::string>;

using DeviceNameCell = PoisonMutex<std::optional<std::string>>;

// What the capture side is told after an output-device switch, so that desktop capture follows
// the output (empty hooks tell nobody).
struct CaptureNotices {
  // The output moved to another device, the one the user asked for (absent: the default):
  // desktop capture restarts on the new output.
  std::function<void(const std::optional<std::string>& wanted)> output_device_switched;
  // The new output device could not be opened: desktop capture stops with this message.
  std::function<void(const std::string& message)> desktop_stopped;
};

// The shared handles the worker passes to every stream it builds.
struct OutputWorkerContext {
  audio::Backend* backend = nullptr;  // outlives the worker
  OutputHandles handles;
  CaptureNotices capture;
  std::shared_ptr<DeviceNameCell> current_device_name;
  std::shared_ptr<std::atomic<std::size_t>> bus_layout_index;
  std::shared_ptr<std::atomic<std::uint64_t>> max_block;  // what the plug-in is prepared for
  std::vector<BusLayout> bus_layouts;
  // Where a stream reports that it stopped: the worker's own channel, without keeping it open.
  WeakChannelSender<OutputCommand> stream_failures;
  std::chrono::milliseconds reopen_interval = kOutputReopenInterval;
  // Streams built so far; the newest one's failure report carries this number.
  std::uint64_t streams_built = 0;
  // Why no output stream runs (so nothing drives the recording), while none does; may be null.
  std::shared_ptr<DeviceNameCell> stream_fault;
};

// One stream to build.
struct StreamRequest {
  std::optional<std::string> device_name;  // absent: the default output device
  OutputSettings config;                   // channel count, rate, fixed or default block size
  audio::SampleFormat format = audio::SampleFormat::F32;
  double sample_rate = 0.0;
  std::uint64_t plugin_inputs = 0;
  std::uint64_t plugin_outputs = 0;
};

struct BuildOutcome {
  Status status;
  // The plug-in lock was poisoned: no stream can ever be built, and the worker ends.
  bool fatal = false;
};

// The largest block a stream may deliver: its fixed buffer size when it has one; otherwise the
// top of the device's default buffer-size range when that lies in 1..32768; otherwise 8192.
std::uint64_t block_bound(std::optional<std::uint32_t> fixed_buffer,
                          const audio::DeviceConfig& default_config);

// Opens the device, prepares a fresh callback state (and the plug-in, when this stream may
// deliver longer blocks than any before), builds and starts the stream and puts it into `slot`.
// A failure leaves `slot` as it was.
BuildOutcome build_output_stream(const StreamRequest& request, OutputWorkerContext& context,
                                 std::unique_ptr<audio::Stream>& slot);

struct OutputWorkerArgs {
  ChannelReceiver<OutputCommand> commands;
  ChannelSender<OutputReport> report;
  OutputWorkerContext context;
  StreamRequest first;  // the start-up stream; its layout counts and channel count evolve
};

// The thread body. Never throws.
void output_worker_main(OutputWorkerArgs args) noexcept;

}  // namespace kovra::standalone

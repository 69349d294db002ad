#include "kovra-standalone/src/audio/audio_host.hpp"

#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <system_error>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/presets/presets.hpp"
#include "kovra-standalone/src/presets/launch_state.hpp"
#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

constexpr std::uint64_t kMaxDeviceChannels = std::numeric_limits<std::uint16_t>::max();

// What the host can run at. Blocks longer than the longest a device delivers, and rates outside
// what audio hardware runs at, would only size the scratch buffers, the capture ring and the
// recording ring into gigabytes.
constexpr std::uint32_t kLongestBuffer = 32768;
constexpr std::uint32_t kLowestRate = 1000;
constexpr std::uint32_t kHighestRate = 768000;

std::string rate_range_text() {
  return "expected " + std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz";
}

Status check_block_and_rate_options(const HostSettings& options) {
  if (options.buffer && (*options.buffer == 0 || *options.buffer > kLongestBuffer)) {
    return Error{"--buffer " + std::to_string(*options.buffer) + ": expected 1 to " +
                 std::to_string(kLongestBuffer) + " frames"};
  }
  if (options.sample_rate &&
      (*options.sample_rate < kLowestRate || *options.sample_rate > kHighestRate)) {
    return Error{"--sample-rate " + std::to_string(*options.sample_rate) + ": " +
                 rate_range_text()};
  }
  return {};
}

// The layout to run in: --bus-layout when the plug-in declares it, else the first.
std::uint64_t choose_bus_layout(const HostSettings& options, const PluginType& plugin) {
  if (!options.bus_layout) return 0;
  const std::uint64_t index = *options.bus_layout;
  if (index < plugin.bus_layouts.size()) return index;
  warn_on_stderr("--bus-layout " + std::to_string(index) + ": out of range (plugin declares " +
                 std::to_string(plugin.bus_layouts.size()) +
                 " layout(s)); using the default layout");
  return 0;
}

Result<std::unique_ptr<PluginInstance>> new_prepared_plugin(const HostSettings& options,
                                                            const PluginType& type,
                                                            double sample_rate,
                                                            std::uint64_t max_block) {
  std::unique_ptr<PluginInstance> instance = type.create();
  if (Status prepared = instance->prepare(sample_rate, max_block); !prepared) {
    return Error{prepared.error()};
  }
  if (options.state) {
    // The instance is not shared yet, so the launch state has it to itself.
    load_launch_state(
        type.descriptor.name,
        [&instance](std::span<const std::uint8_t> blob) { return instance->load_state(blob).ok(); },
        *options.state);
  }
  if (options.preset) {
    (void)apply_launch_preset(type, options.presets_dir, *instance->params(), *options.preset);
  }
  return instance;
}

// Desktop capture follows the output: it restarts on the new device (its monitor on Linux, the
// device the user picked by loopback on Windows), or ends when the output could not be opened.
CaptureNotices capture_notices(CaptureRequestSender requests,
                               std::shared_ptr<TextCell> wanted_output) {
  return CaptureNotices{
      [requests, wanted_output](const std::optional<std::string>& wanted) mutable {
        // Stored first: the restart reads it.
        set_text_cell(*wanted_output, wanted);
        (void)requests.send(CaptureRestartDesktop{std::nullopt, std::nullopt});
      },
      [requests](const std::string& message) mutable {
        (void)requests.send(CaptureDesktopStopped{message});
      }};
}

void print_muted_note(const SpeakerFlags& speaker) {
  if (speaker.output_enabled.load(std::memory_order_relaxed)) return;
  if (speaker.feedback_lock.load(std::memory_order_relaxed)) {
    verbose_line("Output: locked silent while Desktop Audio capture is active");
  } else {
    verbose_line(
        "Output: muted at launch - toggle from the Settings menu or pass --output-enabled on");
  }
}

Result<AudioHost> start_audio_host(const HostSettings& options, const PluginType& plugin,
                                   audio::Backend& backend, DesktopStarter desktop);

}  // namespace

AudioHost::~AudioHost() {
  midi_queue.reset();
  editor_messages.reset();
  plugin.reset();
  capture = CaptureControl{};
  capture_ring.reset();
  capture_active.reset();
  input_route.reset();
  capture_worker.reset();
  output_commands.reset();
  speaker.reset();
  current_device_name.reset();
  output_route.reset();
  bus_layout_index.reset();
  transport.reset();
  if (output_worker.joinable()) output_worker.join();
}

Result<AudioHost> start_audio(const HostSettings& options, const PluginType& plugin,
                              audio::Backend& backend, DesktopStarter desktop) {
  try {
    return start_audio_host(options, plugin, backend, std::move(desktop));
  } catch (const std::bad_alloc&) {
    // Whatever was built is released on the way out, as for any other failure.
    return Error{"out of memory while starting the audio host"};
  }
}

void stop_audio_host(AudioHost host) {
  // The destructor releases the parts in order and waits for the output worker.
  (void)host;
}

namespace {

// The device --output names, else the system's default output.
Result<std::unique_ptr<audio::Device>> open_output_device(const HostSettings& options,
                                                          audio::Backend& backend) {
  if (options.output) {
    std::unique_ptr<audio::Device> device =
        match_device(backend, *options.output, audio::Direction::Output);
    if (device == nullptr) {
      return Error{"no output device matching '" + *options.output +
                   "'. Run with --list-devices to see available outputs."};
    }
    return device;
  }
  std::unique_ptr<audio::Device> device = backend.default_device(audio::Direction::Output);
  if (device == nullptr) {
    return Error{"no default audio output device. Plug in or enable an output, then retry."};
  }
  return device;
}

// How the output runs: the device's defaults, the bus layout, and the channels, rate and block
// fitted to the device.
struct OutputPlan {
  audio::DeviceConfig defaults;
  std::uint64_t layout_index = 0;
  LayoutChannels layout;
  OutputSettings config;
  // The device's name when --output chose it; none for the default output.
  std::optional<std::string> device_name;
};

Result<OutputPlan> plan_output(const HostSettings& options, const PluginType& plugin,
                               audio::Device& device) {
  const auto defaults = device.default_config(audio::Direction::Output);
  if (!defaults) {
    return Error{"could not query default config for the audio output: " + defaults.error()};
  }
  OutputPlan plan{*defaults, choose_bus_layout(options, plugin), {}, {}, std::nullopt};
  plan.layout = bus_layout_channels(plugin.bus_layouts, plan.layout_index);
  std::optional<std::uint16_t> wanted_channels;
  if (plan.layout.outputs >= 1 && plan.layout.outputs <= kMaxDeviceChannels) {
    wanted_channels = static_cast<std::uint16_t>(plan.layout.outputs);
  }
  plan.config = reconcile_output_config(device, *defaults, wanted_channels, options.sample_rate,
                                        options.buffer);
  if (plan.config.sample_rate < kLowestRate || plan.config.sample_rate > kHighestRate) {
    return Error{"the output device runs at " + std::to_string(plan.config.sample_rate) + " Hz; " +
                 rate_range_text()};
  }
  if (options.output) {
    if (auto name = device.name()) plan.device_name = std::move(*name);
  }
  return plan;
}

// Capture from the input or the desktop, set up with the host's speaker flags and routed as
// --input-channels asks.
void attach_capture(AudioHost& host, const HostSettings& options, audio::Backend& backend,
                    DesktopStarter desktop, std::shared_ptr<TextCell> wanted_output,
                    std::uint64_t max_block) {
  CaptureSetup capture =
      setup_capture(options, host.channels, host.sample_rate, host.speaker, max_block,
                    CaptureServices{&backend, std::move(desktop), std::move(wanted_output),
                                    kPlatformCaptureLineOrder});
  host.capture = std::move(capture.control);
  host.capture_worker = std::move(capture.worker);
  host.input_available = capture.input_available;
  host.capture_ring = std::move(capture.ring);
  host.capture_active = std::move(capture.capture_active);
  host.input_route = host.capture.input_route();
  apply_route_option("--input-channels", options.input_channels, *host.input_route);
}

// Starts the output worker on the planned stream and waits for its first report: the stream
// runs, or why it does not.
Status start_output_worker(AudioHost& host, const HostSettings& options, const PluginType& plugin,
                           audio::Backend& backend, const OutputPlan& plan,
                           std::shared_ptr<TextCell> wanted_output, std::uint64_t max_block) {
  host.current_device_name = std::make_shared<DeviceNameCell>(plan.device_name);
  host.output_fault = std::make_shared<DeviceNameCell>();
  auto [command_tx, command_rx] = make_channel<OutputCommand>();
  auto [report_tx, report_rx] = make_channel<OutputReport>();
  host.output_commands = std::move(command_tx);
  WeakChannelSender<OutputCommand> stream_failures = host.output_commands.weak();

  host.output_route = std::make_shared<RouteCell>(encode_route(ChannelRoute::direct()));
  host.bus_layout_index = std::make_shared<std::atomic<std::size_t>>(plan.layout_index);
  apply_route_option("--output-channels", options.output_channels, *host.output_route);

  OutputWorkerArgs args{
      std::move(command_rx),
      std::move(report_tx),
      OutputWorkerContext{
          &backend,
          OutputHandles{host.plugin, host.midi_queue, host.editor_messages, host.capture_ring,
                        host.capture_active, host.speaker, host.input_route, host.output_route,
                        host.transport},
          capture_notices(host.capture.requests, std::move(wanted_output)),
          host.current_device_name,
          host.bus_layout_index,
          std::make_shared<std::atomic<std::uint64_t>>(max_block),
          plugin.bus_layouts,
          std::move(stream_failures),
          kOutputReopenInterval,
          0,
          host.output_fault,
      },
      StreamRequest{plan.device_name, plan.config, plan.defaults.sample_format, host.sample_rate,
                    plan.layout.inputs, plan.layout.outputs},
  };
  try {
    host.output_worker = std::thread(output_worker_main, std::move(args));
  } catch (const std::system_error& e) {
    return Error{std::string("could not spawn output worker: ") + e.code().message()};
  }

  std::optional<OutputReport> report = report_rx.recv();
  if (!report) return Error{"output worker exited before reporting: receiving on a closed channel"};
  if (*report) return Error{std::move(**report)};
  return {};
}

Result<AudioHost> start_audio_host(const HostSettings& options, const PluginType& plugin,
                                   audio::Backend& backend, DesktopStarter desktop) {
  if (Status checked = check_block_and_rate_options(options); !checked) {
    return Error{checked.error()};
  }
  Result<std::unique_ptr<audio::Device>> device = open_output_device(options, backend);
  if (!device) return Error{device.error()};
  Result<OutputPlan> plan = plan_output(options, plugin, **device);
  if (!plan) return Error{plan.error()};

  AudioHost host;
  host.sample_rate = static_cast<double>(plan->config.sample_rate);
  host.channels = plan->config.channels;
  host.speaker = std::make_shared<SpeakerFlags>(options.output_enabled.value_or(true));
  host.midi_queue = std::make_shared<MidiEventQueue>();
  host.editor_messages = std::make_shared<EditorMessageQueue>();

  const std::uint64_t max_block = block_bound(plan->config.buffer_frames, plan->defaults);
  Result<std::unique_ptr<PluginInstance>> instance =
      new_prepared_plugin(options, plugin, host.sample_rate, max_block);
  if (!instance) return Error{instance.error()};
  host.plugin = std::make_shared<PluginCell>(std::move(*instance));

  // The output device the user asked for, which desktop capture records on Windows; the output
  // worker keeps it as the user changes the output.
  auto wanted_output = std::make_shared<TextCell>();
  set_text_cell(*wanted_output, plan->device_name);
  attach_capture(host, options, backend, std::move(desktop), wanted_output, max_block);

  host.transport = std::make_shared<TransportState>();
  host.transport->tempo_milli.store(tempo_milli_from_bpm(options.bpm), std::memory_order_relaxed);
  host.transport->sample_rate = plan->config.sample_rate;

  if (Status started = start_output_worker(host, options, plugin, backend, *plan,
                                           std::move(wanted_output), max_block);
      !started) {
    return Error{started.error()};
  }
  print_muted_note(*host.speaker);
  return host;
}

}  // namespace

}  // namespace kovra::standalone

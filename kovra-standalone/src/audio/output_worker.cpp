/*
 * Runs the output worker thread and builds its streams. run_worker builds the first stream through
 * build_output_stream and sends one start-up report. It then loops on the command channel, handing
 * each command to a Worker method that rebuilds the stream; while reopen_pending is set, each
 * receive waits at most reopen_interval and a timeout counts as a reopen attempt. build_stream
 * finds the device, copies the plug-in's parameters under the plug-in lock, re-prepares the
 * plug-in only when the new block bound exceeds max_block, and gives the stream a shared callback
 * state. A Worker method returns true only for a fatal build, which ends the thread.
 */
#include "kovra-standalone/src/audio/output_worker.hpp"

#include <cstdio>
#include <exception>
#include <limits>
#include <new>

#include "kovra-standalone/src/audio/scratch_buffers.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "platform/concurrency/thread_name.hpp"
#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

// Used when there is neither a fixed buffer size nor a usable top of the default range.
constexpr std::uint64_t kFallbackBlockBound = 8192;
// A default range top above this is treated as unusable, and block_bound falls back to
// kFallbackBlockBound.
constexpr std::uint32_t kLargestDeviceBlock = 32768;
// Printed whenever the worker ends on a fatal outcome; build_stream marks an outcome fatal only
// when the plug-in lock is poisoned or the plug-in cell is empty.
constexpr const char* kPoisonedMessage = "plugin mutex poisoned at audio setup";

void print_line(const std::string& line) {
  warn_on_stderr(line);
}

std::string format_rate(double rate) {
  char text[64];
  // %.17g prints enough digits to read the same double back and drops trailing zeros: 48000 prints
  // as 48000, and 44100.5 as 44100.5.
  std::snprintf(text, sizeof text, "%.17g", rate);
  return text;
}

std::unique_ptr<audio::Device> find_output(audio::Backend& backend,
                                           const std::optional<std::string>& name) {
  // A name goes through match_device; without one the backend's default output is used, and either
  // may come back null.
  if (name) return match_device(backend, *name, audio::Direction::Output);
  return backend.default_device(audio::Direction::Output);
}

std::string missing_device_message(const std::optional<std::string>& name) {
  if (name) return "no output device matching '" + *name + "'";
  return "no default audio output device";
}

// Non-fatal unless asked for; only a poisoned lock or an empty plug-in cell passes fatal = true.
BuildOutcome fail(std::string message, bool fatal = false) {
  return {Error{std::move(message)}, fatal};
}

// The worker's own state over its life: the start-up request, changed by bus-layout switches.
struct Worker {
  OutputWorkerContext context;
  StreamRequest current;  // its device name is the one asked for last
  std::unique_ptr<audio::Stream> stream;
  // The stream stopped by itself and has not run since.
  bool reopen_pending = false;

  // Publishes why no stream runs; none once one does.
  void note_fault(std::optional<std::string> text) {
    // Without a fault cell nothing is published, and a poisoned cell is left unwritten.
    if (context.stream_fault == nullptr) return;
    auto guard = context.stream_fault->lock();
    if (!guard.poisoned()) *guard = std::move(text);
  }

  // True when the worker must end.
  bool switch_device(const std::optional<std::string>& name) {
    // The old stream is dropped before the new device is opened. A failed switch therefore leaves
    // no stream running, and with reopen_pending cleared the worker then only waits for the next
    // command.
    reopen_pending = false;
    stream.reset();
    // Stays in current even when the build fails, so later rebuilds from current use this name.
    current.device_name = name;
    const BuildOutcome outcome = build_output_stream(current, context, stream);
    if (outcome.status) {
      note_fault(std::nullopt);
      // Desktop capture is told only on success, and it gets the name that was asked for (absent
      // for the default), not the name the device reports.
      if (context.capture.output_device_switched) context.capture.output_device_switched(name);
      return false;
    }
    const std::string& message = outcome.status.error();
    print_line("output device switch failed: " + message);
    note_fault("output device switch failed: " + message);
    if (context.capture.desktop_stopped) {
      context.capture.desktop_stopped(
          "Desktop Audio stopped because the output device could not be opened: " + message);
    }
    return outcome.fatal;
  }

  // A recorder that stops recording when the sound server restarts is no always-on recorder:
  // the output drives recording, so it is reopened until it runs again. Said once each way.
  bool stream_failed(const OutputStreamFailed& failure) {
    // A report from an older stream, whose number is below streams_built, is ignored, and so is
    // one that arrives while no stream is held. A stream replaced by a switch therefore cannot
    // trigger a reopen.
    if (failure.stream != context.streams_built || stream == nullptr) return false;
    stream.reset();
    print_line("output stream stopped (" + failure.message + "); reopening it every second");
    note_fault("output stream stopped (" + failure.message + "); reopening it every second");
    reopen_pending = true;
    // The first reopen is tried at once. If it fails, reopen_pending makes the loop try again
    // after each reopen_interval in which no command arrives.
    return reopen();
  }

  bool reopen() {
    const BuildOutcome outcome = build_output_stream(current, context, stream);
    // A failed attempt keeps reopen_pending set and prints nothing, so a long outage logs only the
    // stop and the recovery.
    if (!outcome.status) return outcome.fatal;
    reopen_pending = false;
    note_fault(std::nullopt);
    print_line("output stream running again");
    return false;
  }

  bool switch_bus_layout(std::size_t index) {
    reopen_pending = false;
    std::optional<std::string> name;
    {
      // The name comes from the cell written by the last successful build rather than from
      // current, so the layout switch stays on the device that actually ran.
      auto guard = context.current_device_name->lock();
      if (!guard.poisoned()) name = *guard;
    }
    const std::unique_ptr<audio::Device> device = find_output(*context.backend, name);
    if (device == nullptr) {
      print_line("bus-layout: no output device");
      return false;
    }
    // The layout's counts go into current, so later device switches and reopens keep this layout
    // even if this build fails.
    const LayoutChannels counts = bus_layout_channels(context.bus_layouts, index);
    current.plugin_inputs = counts.inputs;
    current.plugin_outputs = counts.outputs;
    // The device channel count follows the layout's output count only when some supported output
    // config offers exactly that many channels; otherwise the previous count stays. For example, a
    // 6-output layout on a device offering 2 and 8 channels keeps 2.
    const auto wanted = saturate_cast<std::uint16_t>(counts.outputs);
    if (auto ranges = device->supported_configs(audio::Direction::Output)) {
      for (const auto& range : *ranges) {
        if (range.channels == wanted) {
          current.config.channels = wanted;
          break;
        }
      }
    }

    stream.reset();
    StreamRequest request = current;
    request.device_name = name;
    const BuildOutcome outcome = build_output_stream(request, context, stream);
    if (outcome.status) {
      note_fault(std::nullopt);
      // The index is published only once a stream runs in the new layout.
      context.bus_layout_index->store(index, std::memory_order_relaxed);
      return false;
    }
    print_line("bus-layout switch failed: " + outcome.status.error());
    note_fault("bus-layout switch failed: " + outcome.status.error());
    return outcome.fatal;
  }
};

void run_worker(OutputWorkerArgs& args) {
  (void)set_current_thread_name(kOutputWorkerName);
  // An ordinary failure of the first build is reported and the loop starts anyway; nothing retries
  // until a command arrives.
  Worker worker{std::move(args.context), args.first, nullptr};
  const BuildOutcome first = build_output_stream(worker.current, worker.context, worker.stream);
  if (first.fatal) {
    // Ending without a report tells start-up that the worker is gone.
    print_line(first.status.error());
    return;
  }
  (void)args.report.send(first.status ? OutputReport{} : OutputReport{first.status.error()});
  args.report.reset();

  for (;;) {
    std::optional<OutputCommand> command;
    if (worker.reopen_pending) {
      // A receive that times out leaves command empty, and below that means one more reopen
      // attempt.
      ChannelRecv<OutputCommand> received = args.commands.recv_for(worker.context.reopen_interval);
      if (received.status == ChannelRecvStatus::Closed) break;
      command = std::move(received.value);
    } else {
      command = args.commands.recv();
      if (!command) break;
    }
    bool end = false;
    if (!command) {
      end = worker.reopen();
    } else if (const auto* device = std::get_if<SwitchDevice>(&*command)) {
      end = worker.switch_device(device->name);
    } else if (const auto* layout = std::get_if<SwitchBusLayout>(&*command)) {
      end = worker.switch_bus_layout(layout->index);
    } else if (const auto* failed = std::get_if<OutputStreamFailed>(&*command)) {
      end = worker.stream_failed(*failed);
    }
    if (end) {
      print_line(kPoisonedMessage);
      return;
    }
  }
  // Every sender is gone: the host is being torn down.
  worker.stream.reset();
}

}  // namespace

std::uint64_t block_bound(std::optional<std::uint32_t> fixed_buffer,
                          const audio::DeviceConfig& default_config) {
  // For example, a fixed size of 512 gives 512. With no fixed size, a default range top of 4096
  // gives 4096, while a top of 0 or 65536, or no range at all, gives 8192.
  if (fixed_buffer) return *fixed_buffer;
  if (default_config.buffer_size) {
    const std::uint32_t top = default_config.buffer_size->max;
    if (top >= 1 && top <= kLargestDeviceBlock) return top;
  }
  return kFallbackBlockBound;
}

namespace {

BuildOutcome build_stream(const StreamRequest& request, OutputWorkerContext& context,
                          std::unique_ptr<audio::Stream>& slot) {
  std::unique_ptr<audio::Device> device = find_output(*context.backend, request.device_name);
  if (device == nullptr) return fail(missing_device_message(request.device_name));
  std::optional<std::string> device_name;
  // The reported name may be absent; the log then shows "(unnamed)" and the name cell is cleared.
  if (auto name = device->name()) device_name = std::move(*name);

  std::shared_ptr<Params> params;
  std::vector<ParamInfo> param_infos;
  {
    // The parameter set and its infos are copied out under the plug-in lock, and the lock is
    // released before any device work.
    auto guard = context.handles.plugin->lock();
    if (guard.poisoned() || *guard == nullptr) return fail(kPoisonedMessage, true);
    params = (*guard)->params();
    param_infos = params->param_infos();
  }

  const auto defaults = device->default_config(audio::Direction::Output);
  if (!defaults) {
    return fail("could not query the output config for the scratch bound: " + defaults.error());
  }
  const std::uint64_t bound = block_bound(request.config.buffer_frames, *defaults);
  // max_block only grows. A stream with a smaller or equal bound relies on the earlier prepare, so
  // the plug-in is re-prepared, at this stream's sample rate, only for a larger bound.
  if (bound > context.max_block->load(std::memory_order_relaxed)) {
    context.max_block->store(bound, std::memory_order_relaxed);
    auto guard = context.handles.plugin->lock();
    if (guard.poisoned() || *guard == nullptr) return fail(kPoisonedMessage, true);
    if (Status prepared = (*guard)->prepare(request.sample_rate, bound); !prepared) {
      return fail(prepared.error());
    }
  }

  // The callback divides the buffer by the channel count, so at least 1 is passed even when the
  // request asks for 0.
  const std::size_t channels = std::max<std::size_t>(1, request.config.channels);
  const auto inputs = saturate_cast<std::size_t>(request.plugin_inputs);
  const auto outputs = saturate_cast<std::size_t>(request.plugin_outputs);
  auto state = std::make_shared<OutputCallbackState>(context.handles, std::move(params),
                                                     std::move(param_infos), channels, inputs,
                                                     outputs, request.sample_rate);
  prepare_scratch_buffers(state->scratch, inputs, outputs, saturate_cast<std::size_t>(bound));

  if (request.format != audio::SampleFormat::F32) {
    return fail("audio output format " + std::string(audio::sample_format_name(request.format)) +
                " is not supported (kovra standalone handles f32 only)");
  }

  const audio::StreamConfig stream_config{request.config.channels, request.config.sample_rate,
                                          request.config.buffer_frames};
  // The number is taken before building, so this stream's error callback carries the value that
  // stream_failed compares with streams_built; a failed build still uses up a number.
  const std::uint64_t number = ++context.streams_built;
  // The callback captures the shared state, so the state lives as long as the stream keeps its
  // callback.
  auto stream = device->build_output_stream(
      stream_config, [state](std::span<float> samples) { output_callback(samples, *state); },
      [failures = context.stream_failures, number](const std::string& message) mutable {
        print_line("Audio error: " + message);
        (void)failures.send(OutputStreamFailed{number, message});
      });
  if (!stream) return fail("could not build output stream: " + stream.error());
  if (auto started = (*stream)->start(); !started) {
    return fail("could not start output stream: " + started.error());
  }
  slot = std::move(*stream);

  {
    // Written only after the stream has started, so a failed build leaves the previous name in
    // place.
    auto guard = context.current_device_name->lock();
    if (!guard.poisoned()) *guard = device_name;
  }
  verbose_line("Output: " + device_name.value_or("(unnamed)") + " @ " +
               format_rate(request.sample_rate) + " Hz, " +
               std::to_string(request.config.channels) + " ch");
  return {};
}

}  // namespace

// Only allocation failure becomes an outcome here; any other exception propagates to
// output_worker_main.
BuildOutcome build_output_stream(const StreamRequest& request, OutputWorkerContext& context,
                                 std::unique_ptr<audio::Stream>& slot) {
  try {
    return build_stream(request, context, slot);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while building the output stream");
  }
}

// Any exception that ends the loop is printed with the thread's name; unwinding drops the worker
// and with it any stream it held.
void output_worker_main(OutputWorkerArgs args) noexcept {
  try {
    run_worker(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kOutputWorkerName.data(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown failure\n", kOutputWorkerName.data());
  }
}

}  // namespace kovra::standalone

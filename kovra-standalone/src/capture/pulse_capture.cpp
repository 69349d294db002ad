#include "kovra-standalone/src/capture/pulse_capture.hpp"

#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kovra-standalone/src/capture/input_stream.hpp"
#include "platform/numeric.hpp"
#include "platform/thread_name.hpp"

namespace kovra::standalone {
namespace {

constexpr std::chrono::seconds kWatchInterval{2};
// Without buffer attributes the server hands a monitor's audio over in bursts of about two
// seconds, far more than the capture ring holds; small fragments keep it flowing.
constexpr pa_usec_t kFragmentUsec = 10000;

const std::string kClientName(kPulseClientName);
const std::string kStreamName(kPulseStreamName);

struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextUnref {
  void operator()(pa_context* context) const { pa_context_unref(context); }
};
struct SimpleFree {
  void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using SimplePtr = std::unique_ptr<pa_simple, SimpleFree>;

void store_default_sink(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
  auto* cell = static_cast<std::optional<std::string>*>(userdata);
  if (info != nullptr && info->default_sink_name != nullptr) *cell = info->default_sink_name;
}

void store_sink_monitor(pa_context* /*context*/, const pa_sink_info* info, int eol,
                        void* userdata) {
  if (eol != 0 || info == nullptr) return;
  auto* cell = static_cast<std::optional<std::string>*>(userdata);
  if (info->monitor_source_name != nullptr) *cell = info->monitor_source_name;
}

// Iterates until the operation is done; false when the main loop fails first.
bool wait_for(pa_mainloop* loop, pa_operation* operation) {
  bool ok = true;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (pa_mainloop_iterate(loop, 1, nullptr) < 0) {
      ok = false;
      break;
    }
  }
  pa_operation_unref(operation);
  return ok;
}

std::string pulse_text(int error) {
  return pa_strerror(error);
}

struct ReaderContext {
  CaptureRequestSender requests;
  std::shared_ptr<CaptureRing> ring;
  std::shared_ptr<std::atomic<bool>> stop;
  std::size_t channels = 1;
  std::size_t output_channels = 0;
  SimplePtr stream;
  std::uint64_t generation = 0;
  double rate = 0.0;
};

void pulse_monitor_main(ReaderContext reader) noexcept {
  try {
    const std::size_t samples = reader.channels * kPulseBlockFrames;
    std::vector<std::uint8_t> bytes(samples * sizeof(float), 0);
    std::vector<float> floats(samples, 0.0f);
    CaptureConverter converter = make_capture_converter(
        reader.ring, reader.channels, reader.output_channels, 1.0, 1.0, audio::SampleFormat::F32);
    for (;;) {
      if (reader.stop->load()) break;
      int error = 0;
      if (pa_simple_read(reader.stream.get(), bytes.data(), bytes.size(), &error) < 0) {
        if (!reader.stop->load()) {
          (void)reader.requests.send(
              CaptureFailed{CaptureSource::DesktopOutput, reader.generation,
                            "PulseAudio desktop capture failed: " + pulse_text(error)});
        }
        break;
      }
      if (reader.stop->load()) break;
      // The stream delivers little-endian floats, which is this machine's own order.
      std::memcpy(floats.data(), bytes.data(), bytes.size());
      capture_push_f32(converter, floats);
    }
  } catch (...) {
    // Nothing may escape a worker thread; the capture simply stops delivering.
  }
}

struct WatchContext {
  CaptureRequestSender requests;
  std::string monitor;
  std::shared_ptr<std::atomic<bool>> stop;
  std::uint64_t generation = 0;
};

void pulse_default_watch_main(WatchContext watch) noexcept {
  try {
    for (;;) {
      if (watch.stop->load()) return;
      std::this_thread::sleep_for(kWatchInterval);
      if (watch.stop->load()) return;
      Result<std::string> now = query_default_monitor();
      if (!now || *now == watch.monitor) continue;
      if (watch.stop->load()) return;
      (void)watch.requests.send(CaptureRestartDesktop{watch.generation, std::nullopt});
      return;
    }
  } catch (...) {
    // Nothing may escape a worker thread; the capture just stops following the default sink.
  }
}

}  // namespace

pa_sample_spec desktop_sample_spec(std::size_t output_channels, double sample_rate) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = saturate_cast<std::uint32_t>(sample_rate);
  spec.channels = static_cast<std::uint8_t>(std::clamp<std::size_t>(output_channels, 1, 16));
  return spec;
}

Result<std::string> query_default_monitor() {
  std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
  if (loop == nullptr) return Error{"could not create PulseAudio main loop"};
  pa_mainloop_api* api = pa_mainloop_get_api(loop.get());
  if (api == nullptr) return Error{"could not create PulseAudio main loop"};
  std::unique_ptr<pa_context, ContextUnref> context(pa_context_new(api, kClientName.c_str()));
  if (context == nullptr) return Error{"could not create PulseAudio context"};

  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) != 0) {
    return Error{"could not connect to PulseAudio or pipewire-pulse: " +
                 pulse_text(pa_context_errno(context.get()))};
  }
  for (;;) {
    if (pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) {
      return Error{"PulseAudio main loop failed while connecting"};
    }
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      return Error{"PulseAudio or pipewire-pulse is not reachable"};
    }
    if (state == PA_CONTEXT_READY) break;
  }

  std::optional<std::string> sink;
  pa_operation* server_query = pa_context_get_server_info(context.get(), store_default_sink, &sink);
  if (server_query == nullptr || !wait_for(loop.get(), server_query)) {
    return Error{"PulseAudio server query failed"};
  }
  if (!sink) return Error{"PulseAudio has no default sink"};

  std::optional<std::string> monitor;
  pa_operation* sink_query =
      pa_context_get_sink_info_by_name(context.get(), sink->c_str(), store_sink_monitor, &monitor);
  if (sink_query == nullptr || !wait_for(loop.get(), sink_query)) {
    return Error{"PulseAudio sink query failed"};
  }
  if (!monitor) return Error{"default PulseAudio sink '" + *sink + "' has no monitor source"};
  return *monitor;
}

Result<DesktopCaptureStarted> start_desktop_capture(DesktopCaptureRequest request) {
  Result<std::string> monitor = query_default_monitor();
  if (!monitor) return Error{monitor.error()};

  const pa_sample_spec spec = desktop_sample_spec(request.output_channels, request.sample_rate);
  if (pa_sample_spec_valid(&spec) == 0) {
    return Error{"PulseAudio rejected the desktop capture format"};
  }
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
  // The server's own default map covers at most six channels and refuses the stream beyond
  // that; the extended default names the channels it knows and makes the rest auxiliary.
  pa_channel_map map{};
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  int error = 0;
  SimplePtr stream(pa_simple_new(nullptr, kClientName.c_str(), PA_STREAM_RECORD, monitor->c_str(),
                                 kStreamName.c_str(), &spec, &map, &attr, &error));
  if (stream == nullptr) {
    return Error{"could not open PulseAudio monitor '" + *monitor + "': " + pulse_text(error)};
  }

  auto stop = std::make_shared<std::atomic<bool>>(false);
  ReaderContext reader{request.requests,
                       request.ring,
                       stop,
                       spec.channels,
                       request.output_channels,
                       std::move(stream),
                       request.generation,
                       request.sample_rate};
  try {
    std::thread([reader = std::move(reader)]() mutable {
      (void)set_current_thread_name(kPulseMonitorThreadName);
      pulse_monitor_main(std::move(reader));
    }).detach();
  } catch (const std::system_error& e) {
    return Error{"could not spawn PulseAudio capture worker: " + e.code().message()};
  }

  DesktopCapture capture(stop);
  try {
    std::thread([watch =
                     WatchContext{request.requests, *monitor, stop, request.generation}]() mutable {
      (void)set_current_thread_name(kPulseWatchThreadName);
      pulse_default_watch_main(std::move(watch));
    }).detach();
  } catch (const std::system_error& e) {
    return Error{"could not spawn PulseAudio sink watcher: " + e.code().message()};
  }
  return DesktopCaptureStarted{std::move(capture), std::move(*monitor)};
}

}  // namespace kovra::standalone

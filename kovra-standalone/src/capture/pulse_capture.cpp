#include "kovra-standalone/src/capture/pulse_capture.hpp"

#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kovra-standalone/src/capture/input_stream.hpp"
#include "platform/concurrency/thread_name.hpp"
#include "platform/concurrency/thread_priority.hpp"
#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

// Without buffer attributes the server hands a monitor's audio over in bursts of about two
// seconds, far more than the capture ring holds. Fragments of the output's own period keep it
// flowing, and the reader wakes once per fragment, no more often than the output consumes it.
constexpr pa_usec_t kFragmentUsec = 10000;
// While no audio arrives (a stalled server) the reader still looks at its stop flag this often.
constexpr int kIdleCheckUsec = 1000000;

const std::string kClientName(kPulseClientName);
const std::string kStreamName(kDesktopStreamName);

struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextRelease {
  void operator()(pa_context* context) const {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct StreamRelease {
  void operator()(pa_stream* stream) const {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
};
using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopFree>;
using ContextPtr = std::unique_ptr<pa_context, ContextRelease>;
using StreamPtr = std::unique_ptr<pa_stream, StreamRelease>;

std::string pulse_text(int error) {
  return pa_strerror(error);
}

// One connection to the server, driven by whichever thread holds it.
struct Connection {
  MainloopPtr loop;
  ContextPtr context;
};

Result<Connection> connect_to_server() {
  Connection connection;
  connection.loop.reset(pa_mainloop_new());
  if (connection.loop == nullptr) return Error{"could not create PulseAudio main loop"};
  pa_mainloop_api* api = pa_mainloop_get_api(connection.loop.get());
  if (api == nullptr) return Error{"could not create PulseAudio main loop"};
  connection.context.reset(pa_context_new(api, kClientName.c_str()));
  if (connection.context == nullptr) return Error{"could not create PulseAudio context"};
  pa_context* context = connection.context.get();
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) != 0) {
    return Error{"could not connect to PulseAudio or pipewire-pulse: " +
                 pulse_text(pa_context_errno(context))};
  }
  for (;;) {
    if (pa_mainloop_iterate(connection.loop.get(), 1, nullptr) < 0) {
      return Error{"PulseAudio main loop failed while connecting"};
    }
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      return Error{"PulseAudio or pipewire-pulse is not reachable"};
    }
    if (state == PA_CONTEXT_READY) return connection;
  }
}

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

struct DefaultMonitor {
  std::string sink;
  std::string monitor;
};

Result<DefaultMonitor> default_monitor_on(Connection& connection) {
  pa_context* context = connection.context.get();
  std::optional<std::string> sink;
  pa_operation* server_query = pa_context_get_server_info(context, store_default_sink, &sink);
  if (server_query == nullptr || !wait_for(connection.loop.get(), server_query)) {
    return Error{"PulseAudio server query failed"};
  }
  if (!sink) return Error{"PulseAudio has no default sink"};

  std::optional<std::string> monitor;
  pa_operation* sink_query =
      pa_context_get_sink_info_by_name(context, sink->c_str(), store_sink_monitor, &monitor);
  if (sink_query == nullptr || !wait_for(connection.loop.get(), sink_query)) {
    return Error{"PulseAudio sink query failed"};
  }
  if (!monitor) return Error{"default PulseAudio sink '" + *sink + "' has no monitor source"};
  return DefaultMonitor{std::move(*sink), std::move(*monitor)};
}

// The reader "kovra-standalone-pulse-monitor": one thread and one connection that records the
// monitor and, through the same connection, hears when the server's default sink changes. It
// wakes when a fragment arrives or the server says something, never on a timer of its own
// while audio flows; no connection is made and torn down again every few seconds to look.
class Reader {
 public:
  Reader(CaptureRequestSender requests, std::shared_ptr<std::atomic<bool>> stop,
         CaptureConverter converter, std::uint64_t generation, std::string sink)
      : requests_(std::move(requests)),
        stop_(std::move(stop)),
        converter_(std::move(converter)),
        generation_(generation),
        sink_(std::move(sink)) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the record stream on `monitor` and waits until it runs; the error is the one the
  // capture worker reports.
  Status open(Connection connection, const std::string& monitor, const pa_sample_spec& spec) {
    connection_ = std::move(connection);
    pa_context* context = connection_.context.get();
    const auto fail = [&] {
      return Error{"could not open PulseAudio monitor '" + monitor +
                   "': " + pulse_text(pa_context_errno(context))};
    };
    // The server's own default map covers at most six channels and refuses the stream beyond
    // that; the extended default names the channels it knows and makes the rest auxiliary.
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_.reset(pa_stream_new(context, kStreamName.c_str(), &spec, &map));
    if (stream_ == nullptr) return fail();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    if (pa_stream_connect_record(stream_.get(), monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) !=
        0) {
      return fail();
    }
    for (;;) {
      if (pa_mainloop_iterate(connection_.loop.get(), 1, nullptr) < 0) return fail();
      const pa_stream_state_t state = pa_stream_get_state(stream_.get());
      if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) return fail();
      if (state == PA_STREAM_READY) break;
    }
    pa_stream_set_read_callback(stream_.get(), &Reader::on_readable, this);
    pa_stream_set_state_callback(stream_.get(), &Reader::on_stream_state, this);
    pa_context_set_state_callback(context, &Reader::on_context_state, this);
    pa_context_set_subscribe_callback(context, &Reader::on_server_event, this);
    if (pa_operation* subscribed =
            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
      pa_operation_unref(subscribed);
    }
    return {};
  }

  void run() noexcept {
    try {
      pa_mainloop* loop = connection_.loop.get();
      while (!stop_->load()) {
        if (pa_mainloop_prepare(loop, kIdleCheckUsec) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0) {
          failed("PulseAudio desktop capture failed: " +
                 pulse_text(pa_context_errno(connection_.context.get())));
        }
        if (failure_) {
          if (!stop_->load()) {
            (void)requests_.send(
                CaptureFailed{CaptureSource::DesktopOutput, generation_, std::move(*failure_)});
          }
          break;
        }
      }
    } catch (...) {
      // Nothing may escape a worker thread; the capture simply stops delivering.
    }
  }

 private:
  static void on_readable(pa_stream* stream, std::size_t /*bytes*/, void* userdata) {
    auto* self = static_cast<Reader*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0) return;
      if (bytes == 0) return;
      // A hole (data absent) carries no audio; a capture being closed pushes nothing more.
      if (data != nullptr && !self->stop_->load()) self->push(data, bytes);
      pa_stream_drop(stream);
    }
  }

  void push(const void* data, std::size_t bytes) {
    // The stream delivers little-endian floats, which is this machine's own order.
    const std::size_t samples = bytes / sizeof(float);
    if (floats_.size() < samples) floats_.resize(samples);
    std::memcpy(floats_.data(), data, samples * sizeof(float));
    capture_push_f32(converter_, std::span<const float>(floats_.data(), samples));
  }

  static void on_stream_state(pa_stream* stream, void* userdata) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      auto* self = static_cast<Reader*>(userdata);
      self->failed("PulseAudio desktop capture failed: " +
                   pulse_text(pa_context_errno(pa_stream_get_context(stream))));
    }
  }

  static void on_context_state(pa_context* context, void* userdata) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      static_cast<Reader*>(userdata)->failed("PulseAudio desktop capture failed: " +
                                             pulse_text(pa_context_errno(context)));
    }
  }

  static void on_server_event(pa_context* context, pa_subscription_event_type_t event,
                              std::uint32_t /*index*/, void* userdata) {
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    if (pa_operation* query =
            pa_context_get_server_info(context, &Reader::on_server_info, userdata)) {
      pa_operation_unref(query);
    }
  }

  // A new default sink has a monitor of its own: the capture worker reopens desktop capture
  // there (once; the reopened capture watches for itself).
  static void on_server_info(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<Reader*>(userdata);
    if (info == nullptr || info->default_sink_name == nullptr) return;
    if (self->restart_asked_ || self->sink_ == info->default_sink_name) return;
    if (self->stop_->load()) return;
    self->restart_asked_ = true;
    (void)self->requests_.send(CaptureRestartDesktop{self->generation_, std::nullopt});
  }

  void failed(std::string text) {
    if (!failure_) failure_ = std::move(text);
  }

  CaptureRequestSender requests_;
  std::shared_ptr<std::atomic<bool>> stop_;
  CaptureConverter converter_;
  std::uint64_t generation_ = 0;
  std::string sink_;
  std::vector<float> floats_;
  bool restart_asked_ = false;
  std::optional<std::string> failure_;
  // Last, so they go first: releasing them may still call back into the fields above.
  Connection connection_;
  StreamPtr stream_;
};

}  // namespace

pa_sample_spec desktop_sample_spec(std::size_t output_channels, double sample_rate) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = saturate_cast<std::uint32_t>(sample_rate);
  spec.channels = static_cast<std::uint8_t>(std::clamp<std::size_t>(output_channels, 1, 16));
  return spec;
}

Result<std::string> query_default_monitor() {
  Result<Connection> connection = connect_to_server();
  if (!connection) return Error{connection.error()};
  Result<DefaultMonitor> found = default_monitor_on(*connection);
  if (!found) return Error{found.error()};
  return std::move(found->monitor);
}

const CaptureLineOrder kPlatformCaptureLineOrder = CaptureLineOrder::SourceFirst;

Result<DesktopCaptureStarted> start_desktop_capture(DesktopCaptureRequest request) {
  Result<Connection> connection = connect_to_server();
  if (!connection) return Error{connection.error()};
  Result<DefaultMonitor> found = default_monitor_on(*connection);
  if (!found) return Error{found.error()};

  const pa_sample_spec spec = desktop_sample_spec(request.output_channels, request.sample_rate);
  if (pa_sample_spec_valid(&spec) == 0) {
    return Error{"PulseAudio rejected the desktop capture format"};
  }

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto reader = std::make_unique<Reader>(
      request.requests, stop,
      make_capture_converter(request.ring, spec.channels, request.output_channels, 1.0, 1.0,
                             audio::SampleFormat::F32),
      request.generation, found->sink);
  if (Status opened = reader->open(std::move(*connection), found->monitor, spec); !opened) {
    return Error{opened.error()};
  }
  try {
    std::thread([reader = std::move(reader)]() mutable {
      (void)set_current_thread_name(kPulseMonitorThreadName);
      (void)raise_current_thread_to_realtime();
      reader->run();
    }).detach();
  } catch (const std::system_error& e) {
    return Error{"could not spawn PulseAudio capture worker: " + e.code().message()};
  }
  return DesktopCaptureStarted{DesktopCapture(stop), std::move(found->monitor)};
}

}  // namespace kovra::standalone

#include "platform/midi/midi_in_backend.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <thread>
#include <utility>

#include "platform/concurrency/mpmc_queue.hpp"
#include "platform/concurrency/parker.hpp"
#include "platform/midi/midi_parser.hpp"

namespace kovra {
namespace {

// What the driver's callback touches. It lives on the heap apart from the connection so that a
// device that refuses to close can keep it for good (see ~MidiInConnection).
struct DriverShared {
  MpmcQueue<MidiInEvent> reports{kMidiInQueueCapacity};
  Parker wake;
  std::atomic<bool> stop_handler{false};
  std::array<std::array<std::uint8_t, kMidiInBufferBytes>, kMidiInBufferCount> buffers{};

  static void on_report(void* context, const MidiInEvent& event) noexcept {
    auto& self = *static_cast<DriverShared*>(context);
    switch (event.kind) {
      case MidiInEvent::Kind::Data:
        // The driver is the only producer, so the queue holds at least what it sees here: the
        // check keeps room for every buffer that can be out at once.
        if (self.reports.size_approx() + kMidiInBufferCount >= self.reports.capacity()) return;
        break;
      case MidiInEvent::Kind::LongData:
      case MidiInEvent::Kind::LongError:
        break;
      default:
        return;  // open, close and bad short messages carry nothing to deliver
    }
    if (self.reports.try_push(event)) self.wake.unpark();
  }
};

class MidiInConnection final : public MidiInputConnection {
 public:
  MidiInConnection(std::shared_ptr<MidiInApi> api, MidiMessageCallback callback)
      : api_(std::move(api)), callback_(std::move(callback)) {}

  MidiInConnection(const MidiInConnection&) = delete;
  MidiInConnection& operator=(const MidiInConnection&) = delete;

  Status open(std::uint32_t device) {
    if (const std::uint32_t rc =
            api_->open(device, &DriverShared::on_report, shared_.get(), handle_)) {
      return failure("cannot open MIDI input", rc);
    }
    opened_ = true;
    for (std::uint32_t i = 0; i < kMidiInBufferCount; ++i) {
      if (const std::uint32_t rc = api_->prepare(handle_, i, shared_->buffers[i])) {
        return failure("cannot prepare a MIDI input buffer", rc);
      }
      prepared_[i] = true;
      if (const std::uint32_t rc = api_->add_buffer(handle_, i)) {
        return failure("cannot queue a MIDI input buffer", rc);
      }
    }
    // Time stamps count from here; the handler thread only reads it.
    start_us_ = steady_microseconds();
    try {
      handler_ = std::thread([this] { run(); });
    } catch (const std::exception& e) {
      return Error{std::string("cannot start the MIDI handler thread: ") + e.what()};
    }
    if (const std::uint32_t rc = api_->start(handle_)) {
      return failure("cannot start MIDI input", rc);
    }
    return {};
  }

  // Order matters: the handler ends first (so nothing gives buffers back any more), then input
  // stops and every buffer comes home, and only then can the buffers be unprepared and the
  // device closed. Reports that still arrive meanwhile wait in the queue, unread.
  ~MidiInConnection() override {
    if (handler_.joinable()) {
      shared_->stop_handler.store(true, std::memory_order_release);
      shared_->wake.unpark();
      handler_.join();
    }
    if (!opened_) return;
    api_->stop(handle_);
    api_->reset(handle_);
    for (std::uint32_t i = 0; i < kMidiInBufferCount; ++i) {
      if (prepared_[i]) api_->unprepare(handle_, i);
    }
    if (api_->close(handle_) != 0) {
      // The driver may still call back or write into the buffers: they must stay valid for as
      // long as the process runs.
      static_cast<void>(shared_.release());
    }
  }

 private:
  Status failure(const char* what, std::uint32_t rc) {
    return Error{std::string(what) + ": " + api_->error_text(rc)};
  }

  void run() noexcept {
    for (;;) {
      while (std::optional<MidiInEvent> report = shared_->reports.try_pop()) {
        if (shared_->stop_handler.load(std::memory_order_acquire)) return;
        handle(*report);
      }
      if (shared_->stop_handler.load(std::memory_order_acquire)) return;
      shared_->wake.park();
    }
  }

  void handle(const MidiInEvent& report) noexcept {
    const std::uint64_t stamp = start_us_ + std::uint64_t{report.time_ms} * 1000;
    const auto sink = [&](std::span<const std::uint8_t> message) {
      try {
        callback_(stamp, message);
      } catch (...) {
        // A failing callback loses its message, not the connection.
      }
    };
    if (report.kind == MidiInEvent::Kind::Data) {
      const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(report.message),
                                              static_cast<std::uint8_t>(report.message >> 8),
                                              static_cast<std::uint8_t>(report.message >> 16)};
      const std::size_t length = midi_message_length(bytes[0]);
      if (length > 0) parser_.feed(std::span(bytes).first(length), sink);
      return;
    }
    if (report.buffer >= kMidiInBufferCount) return;
    if (report.kind == MidiInEvent::Kind::LongData) {
      const std::size_t length = std::min<std::size_t>(report.bytes, kMidiInBufferBytes);
      parser_.feed(std::span(shared_->buffers[report.buffer]).first(length), sink);
    } else {
      parser_.reset();  // the driver gave up on a broken SysEx: so does the parser
    }
    // A buffer that cannot be queued again is lost for this connection; SysEx then arrives in
    // fewer buffers, or not at all, while short messages go on.
    static_cast<void>(api_->add_buffer(handle_, report.buffer));
  }

  std::shared_ptr<MidiInApi> api_;
  MidiMessageCallback callback_;
  std::unique_ptr<DriverShared> shared_ = std::make_unique<DriverShared>();
  MidiInHandle handle_ = 0;
  bool opened_ = false;
  std::array<bool, kMidiInBufferCount> prepared_{};
  std::uint64_t start_us_ = 0;
  MidiByteParser parser_;  // the handler thread's alone
  std::thread handler_;
};

class MidiInClient final : public MidiInputClient {
 public:
  explicit MidiInClient(std::shared_ptr<MidiInApi> api) : api_(std::move(api)) {}

  std::vector<MidiPortRef> input_ports() override {
    std::vector<MidiPortRef> ports;
    if (spent_) return ports;
    const std::uint32_t count = api_->device_count();
    for (std::uint32_t device = 0; device < count; ++device) ports.push_back({device, 0});
    return ports;
  }

  Result<std::string> port_name(MidiPortRef port) override {
    if (spent_) return Error{"MIDI client is already connected"};
    if (port.port != 0 || port.client >= api_->device_count()) {
      return Error{"no such MIDI port"};
    }
    // Read afresh up to this device: the names before it decide its number among equals.
    std::vector<std::optional<std::string>> names;
    std::uint32_t rc = 0;
    for (std::uint32_t device = 0; device <= port.client; ++device) {
      std::string name;
      rc = api_->device_name(device, name);
      names.push_back(rc == 0 ? std::optional(std::move(name)) : std::nullopt);
    }
    std::optional<std::string> name = std::move(midi_in_port_names(names).back());
    if (!name.has_value()) return Error{"cannot read MIDI port name: " + api_->error_text(rc)};
    names_read_[port.client] = *name;
    return std::move(*name);
  }

  Result<std::unique_ptr<MidiInputConnection>> connect(MidiPortRef port,
                                                       std::string_view /*local_port_name*/,
                                                       MidiMessageCallback callback) override {
    if (spent_) return Error{"MIDI client is already connected"};
    if (port.port != 0) return Error{"no such MIDI port"};
    // Numbers shift when a device goes away: a number whose name was read must still carry that
    // name, or the caller would get another device than the one it chose.
    if (const auto read = names_read_.find(port.client); read != names_read_.end()) {
      const std::string chosen = std::move(read->second);
      names_read_.erase(read);
      Result<std::string> now = port_name(port);
      if (!now || *now != chosen) return Error{"the MIDI device list changed; try again"};
    }
    auto connection = std::make_unique<MidiInConnection>(api_, std::move(callback));
    if (Status opened = connection->open(port.client); !opened) return Error{opened.error()};
    spent_ = true;
    return std::unique_ptr<MidiInputConnection>(std::move(connection));
  }

 private:
  std::shared_ptr<MidiInApi> api_;
  std::map<std::uint32_t, std::string> names_read_;  // last name read per device number
  bool spent_ = false;
};

class MidiInBackend final : public MidiBackend {
 public:
  explicit MidiInBackend(std::shared_ptr<MidiInApi> api) : api_(std::move(api)) {}

  Result<std::unique_ptr<MidiInputClient>> open_client(std::string_view /*client_name*/) override {
    return std::unique_ptr<MidiInputClient>(std::make_unique<MidiInClient>(api_));
  }

 private:
  std::shared_ptr<MidiInApi> api_;
};

}  // namespace

std::vector<std::optional<std::string>> midi_in_port_names(
    const std::vector<std::optional<std::string>>& product_names) {
  std::vector<std::optional<std::string>> names;
  names.reserve(product_names.size());
  std::map<std::string, std::size_t, std::less<>> seen;
  for (const std::optional<std::string>& product : product_names) {
    if (!product.has_value()) {
      names.emplace_back();
      continue;
    }
    const std::size_t count = ++seen[*product];
    names.emplace_back(count == 1 ? *product : *product + " (" + std::to_string(count) + ")");
  }
  return names;
}

std::unique_ptr<MidiBackend> make_midi_in_backend(std::shared_ptr<MidiInApi> api) {
  return std::make_unique<MidiInBackend>(std::move(api));
}

}  // namespace kovra

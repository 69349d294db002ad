/*
 * An in-process MIDI service for tests. Every client and connection shares one heap State with the
 * backend, guarded by a single mutex, so each of them stays usable even after the backend object
 * is gone. open_client records a fresh id and the client name. A successful connect files a
 * Connection record under that same id and marks the client spent. From then on the FakeConnection
 * owns the id, and removes both the record and the open-client entry when it is destroyed. send()
 * walks the records subscribed to a port, feeding each record's parser and callback while the
 * mutex is held.
 */
#include "platform/midi/fake_backend.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/midi/midi_parser.hpp"

namespace kovra {

struct FakeMidiBackend::State {
  struct Device {
    MidiPortRef ref;
    std::string client_name;
    std::string port_name;
    // An unplugged device keeps its entry with present false rather than being erased. Its number
    // stays taken, and find treats it as missing.
    bool present = true;
    bool readable = true;
  };
  struct Connection {
    // Equal to the id of the client that made the connection, so destroying the connection can
    // also drop that client's open_clients entry.
    std::uint64_t id = 0;
    MidiPortRef source;
    std::string local_port_name;
    MidiMessageCallback callback;
    // One parser per connection, so running status and partial SysEx never leak between
    // connections to the same device.
    MidiByteParser parser;
  };

  mutable std::mutex mutex;
  std::vector<Device> devices;
  std::uint32_t next_client_number = 128;
  bool open_fails = false;
  bool connect_fails = false;
  std::uint64_t next_id = 1;
  std::vector<std::pair<std::uint64_t, std::string>> open_clients;  // id, client name
  // Counts every open ever made under a name and is never decremented. std::less<> lets
  // clients_opened look it up with a string_view.
  std::map<std::string, std::size_t, std::less<>> opened;
  std::vector<std::unique_ptr<Connection>> connections;

  // Only present devices match. After remove_device, the port fails port_name and connect, send
  // reaches no one, and further remove_device or set_name_readable calls on it do nothing.
  Device* find(MidiPortRef ref) {
    for (Device& device : devices) {
      if (device.ref == ref && device.present) return &device;
    }
    return nullptr;
  }

  void forget_client(std::uint64_t id) {
    std::erase_if(open_clients, [id](const auto& entry) { return entry.first == id; });
  }
};

namespace {

using State = FakeMidiBackend::State;

class FakeConnection final : public MidiInputConnection {
 public:
  FakeConnection(std::shared_ptr<State> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  // Runs under the mutex, so send() can never be running this connection's callback while its
  // record is erased.
  ~FakeConnection() override {
    const std::lock_guard lock(state_->mutex);
    std::erase_if(state_->connections, [this](const auto& c) { return c->id == id_; });
    state_->forget_client(id_);
  }
  FakeConnection(const FakeConnection&) = delete;
  FakeConnection& operator=(const FakeConnection&) = delete;

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

class FakeClient final : public MidiInputClient {
 public:
  FakeClient(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  ~FakeClient() override {
    // A spent client's entry belongs to its connection now. Forgetting it here would drop it from
    // open_client_names while the connection is still open.
    if (spent_) return;
    const std::lock_guard lock(state_->mutex);
    state_->forget_client(id_);
  }
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;

  std::vector<MidiPortRef> input_ports() override {
    std::vector<MidiPortRef> ports;
    if (spent_) return ports;
    const std::lock_guard lock(state_->mutex);
    for (const State::Device& device : state_->devices) {
      if (device.present) ports.push_back(device.ref);
    }
    return ports;
  }

  Result<std::string> port_name(MidiPortRef port) override {
    if (spent_) return Error{"MIDI client is already connected"};
    const std::lock_guard lock(state_->mutex);
    const State::Device* device = state_->find(port);
    if (device == nullptr) return Error{"no such MIDI port"};
    if (!device->readable) return Error{"cannot read MIDI port name"};
    return format_midi_port_name(device->client_name, device->port_name, port);
  }

  Result<std::unique_ptr<MidiInputConnection>> connect(MidiPortRef port,
                                                       std::string_view local_port_name,
                                                       MidiMessageCallback callback) override {
    if (spent_) return Error{"MIDI client is already connected"};
    {
      const std::lock_guard lock(state_->mutex);
      // Each failure returns before anything is recorded and before spent_ is set, so the client
      // can be used again.
      if (state_->connect_fails) return Error{"connection refused"};
      if (state_->find(port) == nullptr) return Error{"no such MIDI port"};
      auto record = std::make_unique<State::Connection>();
      record->id = id_;
      record->source = port;
      record->local_port_name = std::string(local_port_name);
      record->callback = std::move(callback);
      state_->connections.push_back(std::move(record));
    }
    // spent_ is the client's own flag, not shared state, so it is set outside the lock.
    spent_ = true;
    return std::unique_ptr<MidiInputConnection>(std::make_unique<FakeConnection>(state_, id_));
  }

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
  bool spent_ = false;
};

}  // namespace

FakeMidiBackend::FakeMidiBackend() : state_(std::make_shared<State>()) {}
FakeMidiBackend::~FakeMidiBackend() = default;

MidiPortRef FakeMidiBackend::add_device(std::string client_name, std::string port_name) {
  const std::lock_guard lock(state_->mutex);
  // Numbers are never reused: the first device is {128, 0}, the next {129, 0}, and a device added
  // again after removal gets {130, 0}.
  const MidiPortRef ref{state_->next_client_number++, 0};
  // present and readable keep their defaults, true.
  state_->devices.push_back({ref, std::move(client_name), std::move(port_name)});
  return ref;
}

void FakeMidiBackend::remove_device(MidiPortRef port) {
  const std::lock_guard lock(state_->mutex);
  if (State::Device* device = state_->find(port)) device->present = false;
}

void FakeMidiBackend::set_name_readable(MidiPortRef port, bool readable) {
  const std::lock_guard lock(state_->mutex);
  if (State::Device* device = state_->find(port)) device->readable = readable;
}

void FakeMidiBackend::set_open_fails(bool fails) {
  const std::lock_guard lock(state_->mutex);
  state_->open_fails = fails;
}

void FakeMidiBackend::set_connect_fails(bool fails) {
  const std::lock_guard lock(state_->mutex);
  state_->connect_fails = fails;
}

std::size_t FakeMidiBackend::send(MidiPortRef port, std::span<const std::uint8_t> bytes) {
  const std::lock_guard lock(state_->mutex);
  if (state_->find(port) == nullptr) return 0;
  std::size_t reached = 0;
  for (const auto& connection : state_->connections) {
    if (!(connection->source == port)) continue;
    ++reached;
    // Callbacks run on the caller's thread with the mutex held and a time stamp of 0. A callback
    // that calls back into this backend would block on that mutex.
    connection->parser.feed(
        bytes, [&](std::span<const std::uint8_t> message) { connection->callback(0, message); });
  }
  return reached;
}

std::vector<std::string> FakeMidiBackend::open_client_names() const {
  const std::lock_guard lock(state_->mutex);
  std::vector<std::string> names;
  for (const auto& entry : state_->open_clients) names.push_back(entry.second);
  return names;
}

std::size_t FakeMidiBackend::clients_opened(std::string_view client_name) const {
  const std::lock_guard lock(state_->mutex);
  const auto it = state_->opened.find(client_name);
  return it == state_->opened.end() ? 0 : it->second;
}

std::size_t FakeMidiBackend::connection_count(MidiPortRef port) const {
  const std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(
      std::count_if(state_->connections.begin(), state_->connections.end(),
                    [&](const auto& connection) { return connection->source == port; }));
}

std::vector<std::string> FakeMidiBackend::local_port_names() const {
  const std::lock_guard lock(state_->mutex);
  std::vector<std::string> names;
  for (const auto& connection : state_->connections) names.push_back(connection->local_port_name);
  return names;
}

Result<std::unique_ptr<MidiInputClient>> FakeMidiBackend::open_client(
    std::string_view client_name) {
  const std::lock_guard lock(state_->mutex);
  if (state_->open_fails) return Error{"cannot open the MIDI service"};
  // Ids start at 1 and only grow, so forget_client for one id never removes another client's
  // entry, even when two clients share a name.
  const std::uint64_t id = state_->next_id++;
  state_->open_clients.emplace_back(id, std::string(client_name));
  ++state_->opened[std::string(client_name)];
  return std::unique_ptr<MidiInputClient>(std::make_unique<FakeClient>(state_, id));
}

}  // namespace kovra

/*
 * Simulates audio devices in process for tests. A FakeBackend keeps one shared State holding
 * scripted device specs, default devices, enumeration errors and the list of built streams, and
 * every FakeDevice and FakeStream it hands out holds a shared_ptr to that State, so they stay
 * usable after the backend itself is destroyed. Devices are addressed by their index in the device
 * list, and removal only marks an entry absent, so ids stay stable. Tests drive a built stream
 * with pump_output, pump_input and raise_error, which call the newest matching stream's callbacks
 * on the test's own thread. Each stream's slot has a callback lock and an alive flag, so
 * destroying a stream waits out a running callback and stops any later one.
 */
#include "platform/audio/fake_backend.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kovra::audio {

// The backend's shared state holds these, so they cannot have internal linkage.
namespace fake_backend_state {

struct StreamSlot {
  // Held while a callback runs, so destroying the stream waits for it.
  std::mutex callback_lock;
  // Cleared by the stream's destructor under callback_lock; each pump method checks it under that
  // lock before calling, so no callback runs once destruction has returned, even though a pump may
  // still hold a shared_ptr to the slot.
  bool alive = true;
  FakeStreamInfo info;
  OutputDataCallback output;
  InputDataCallback input;
  ErrorCallback error;
};

struct DeviceEntry {
  FakeDeviceSpec spec;
  // Removal clears this instead of erasing the entry, so later devices keep their index and old
  // FakeDevice handles report the device as no longer available.
  bool present = true;
  // Counts supported_configs calls for config_queries, including calls that end in a scripted
  // error.
  std::size_t config_queries = 0;
};

}  // namespace fake_backend_state

using fake_backend_state::DeviceEntry;
using fake_backend_state::StreamSlot;

namespace {

const FakeDirectionSpec* direction_of(const FakeDeviceSpec& spec, Direction direction) {
  const auto& side = direction == Direction::Output ? spec.output : spec.input;
  return side ? &*side : nullptr;
}

// The side a stream of that direction runs on. An input stream on a device that only plays
// records what it plays (loopback), as on WASAPI's render endpoints, so it shares the output
// side's scripted failures.
const FakeDirectionSpec* stream_side(const FakeDeviceSpec& spec, Direction direction) {
  // The loopback case: an input request on a device that has an output side but no input side.
  if (direction == Direction::Input && !spec.input && spec.output) return &*spec.output;
  return direction_of(spec, direction);
}

}  // namespace

// Every field is read and written only under lock.
struct FakeBackend::State {
  mutable std::mutex lock;
  std::vector<DeviceEntry> devices;
  std::optional<FakeDeviceId> default_output;
  std::optional<FakeDeviceId> default_input;
  std::optional<std::string> output_enumeration_error;
  std::optional<std::string> input_enumeration_error;
  std::vector<std::shared_ptr<StreamSlot>> streams;
  std::size_t streams_built = 0;

  // The newest stream matching, or null; the caller holds `lock`.
  std::shared_ptr<StreamSlot> newest(FakeDeviceId id, Direction direction, bool started) const {
    // Walks from the back, so the most recently built matching stream wins; with started false,
    // streams that have not been started count too.
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
      const FakeStreamInfo& info = (*it)->info;
      if (info.device == id && info.direction == direction && (!started || info.started)) {
        return *it;
      }
    }
    return nullptr;
  }
};

namespace {

using State = FakeBackend::State;

class FakeStream final : public Stream {
 public:
  FakeStream(std::shared_ptr<State> state, std::shared_ptr<StreamSlot> slot)
      : state_(std::move(state)), slot_(std::move(slot)) {}

  // Marks the slot dead under callback_lock first, so it waits for a pump that is mid-callback.
  // Only after releasing that lock does it take the state lock and drop the slot from the list, so
  // the two locks are never held together.
  ~FakeStream() override {
    {
      std::lock_guard callback(slot_->callback_lock);
      slot_->alive = false;
    }
    std::lock_guard guard(state_->lock);
    std::erase(state_->streams, slot_);
  }

  Status start() override {
    std::lock_guard guard(state_->lock);
    const FakeDeviceId id = slot_->info.device;
    // Fails if the device was removed between building and starting the stream.
    if (id >= state_->devices.size() || !state_->devices[id].present) {
      return Error{"device no longer available"};
    }
    const FakeDirectionSpec* side = stream_side(state_->devices[id].spec, slot_->info.direction);
    // After replace_device the spec may have no side for this stream; start then succeeds.
    if (side != nullptr && side->start_error) return Error{*side->start_error};
    slot_->info.started = true;
    return {};
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<StreamSlot> slot_;
};

class FakeDevice final : public Device {
 public:
  FakeDevice(std::shared_ptr<State> state, FakeDeviceId id) : state_(std::move(state)), id_(id) {}

  Result<std::string> name() const override {
    std::lock_guard guard(state_->lock);
    const DeviceEntry* entry = entry_locked();
    if (entry == nullptr) return Error{"device no longer available"};
    if (entry->spec.name_unreadable) return Error{"device name unavailable"};
    return entry->spec.name;
  }

  Result<std::vector<SupportedConfigRange>> supported_configs(Direction direction) const override {
    std::lock_guard guard(state_->lock);
    DeviceEntry* entry = entry_locked();
    if (entry == nullptr) return Error{"device no longer available"};
    // Counted before the side and error checks, so every call to a present device is counted.
    ++entry->config_queries;
    const FakeDirectionSpec* side = direction_of(entry->spec, direction);
    // A device without that side reports an empty list here, whereas default_config reports an
    // error.
    if (side == nullptr) return std::vector<SupportedConfigRange>{};
    if (side->configs_error) return Error{*side->configs_error};
    return side->configs;
  }

  Result<DeviceConfig> default_config(Direction direction) const override {
    std::lock_guard guard(state_->lock);
    const DeviceEntry* entry = entry_locked();
    if (entry == nullptr) return Error{"device no longer available"};
    const FakeDirectionSpec* side = direction_of(entry->spec, direction);
    if (side == nullptr || !side->default_config) {
      return Error{"the requested stream type is not supported by the device"};
    }
    return *side->default_config;
  }

  Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                      OutputDataCallback data,
                                                      ErrorCallback error) override {
    auto slot = std::make_shared<StreamSlot>();
    slot->output = std::move(data);
    slot->error = std::move(error);
    return build(Direction::Output, config, SampleFormat::F32, std::move(slot));
  }

  Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                     SampleFormat format, InputDataCallback data,
                                                     ErrorCallback error) override {
    auto slot = std::make_shared<StreamSlot>();
    slot->input = std::move(data);
    slot->error = std::move(error);
    return build(Direction::Input, config, format, std::move(slot));
  }

 private:
  // The caller holds state_->lock. Returns null for an id past the list or for a removed device.
  DeviceEntry* entry_locked() const {
    if (id_ >= state_->devices.size() || !state_->devices[id_].present) return nullptr;
    return &state_->devices[id_];
  }

  Result<std::unique_ptr<Stream>> build(Direction direction, const StreamConfig& config,
                                        SampleFormat format, std::shared_ptr<StreamSlot> slot) {
    std::lock_guard guard(state_->lock);
    const DeviceEntry* entry = entry_locked();
    if (entry == nullptr) return Error{"device no longer available"};
    // Checks run in this order: removed device, no side, scripted build error, scripted loopback
    // error, and then the channel count. As a result, a scripted failure wins over a request with
    // zero channels.
    const FakeDirectionSpec* side = stream_side(entry->spec, direction);
    if (side == nullptr) return Error{"the requested stream type is not supported by the device"};
    if (side->build_error) return Error{*side->build_error};
    // The side is non-null here, so an input request with no input side means the device has an
    // output side being recorded.
    const bool loopback = direction == Direction::Input && !entry->spec.input;
    if (loopback && side->loopback_error) {
      return Error{*side->loopback_error};
    }
    if (config.channels == 0) return Error{"a stream needs at least one channel"};
    // The stream starts unstarted; only start() sets started, and only started streams are reached
    // by the pumps.
    slot->info = FakeStreamInfo{id_, direction, config, format, false};
    state_->streams.push_back(slot);
    // Counts every successful build and never drops, unlike streams(), which lists only streams
    // not yet destroyed.
    ++state_->streams_built;
    return std::unique_ptr<Stream>(std::make_unique<FakeStream>(state_, std::move(slot)));
  }

  std::shared_ptr<State> state_;
  FakeDeviceId id_;
};

}  // namespace

// Each requested side gets the same single range: stereo F32 at 8000 to 192000 Hz with callbacks
// of 16 to 4096 frames, and a default of 48000 Hz stereo.
FakeDeviceSpec fake_stereo_device(std::string name, bool output, bool input) {
  FakeDirectionSpec side;
  side.configs = {
      SupportedConfigRange{2, 8000, 192000, BufferSizeRange{16, 4096}, SampleFormat::F32}};
  side.default_config = DeviceConfig{2, 48000, BufferSizeRange{16, 4096}, SampleFormat::F32};
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  if (output) spec.output = side;
  if (input) spec.input = side;
  return spec;
}

FakeBackend::FakeBackend() : state_(std::make_shared<State>()) {}
FakeBackend::~FakeBackend() = default;

FakeDeviceId FakeBackend::add_device(FakeDeviceSpec spec) {
  std::lock_guard guard(state_->lock);
  state_->devices.push_back(DeviceEntry{std::move(spec)});
  // The id is the entry's index: the third device added gets id 2.
  return state_->devices.size() - 1;
}

void FakeBackend::replace_device(FakeDeviceId id, FakeDeviceSpec spec) {
  std::lock_guard guard(state_->lock);
  // Out-of-range ids are ignored. The entry's presence flag and query count are kept, and built
  // streams keep the config they were built with.
  if (id < state_->devices.size()) state_->devices[id].spec = std::move(spec);
}

void FakeBackend::remove_device(FakeDeviceId id) {
  std::lock_guard guard(state_->lock);
  if (id < state_->devices.size()) state_->devices[id].present = false;
}

// Passing nullopt clears the default, so default_device returns null for that direction.
void FakeBackend::set_default(Direction direction, std::optional<FakeDeviceId> id) {
  std::lock_guard guard(state_->lock);
  (direction == Direction::Output ? state_->default_output : state_->default_input) = id;
}

// While set, devices() for that direction fails with this message; nullopt clears it.
void FakeBackend::set_enumeration_error(Direction direction, std::optional<std::string> error) {
  std::lock_guard guard(state_->lock);
  (direction == Direction::Output ? state_->output_enumeration_error
                                  : state_->input_enumeration_error) = std::move(error);
}

std::size_t FakeBackend::config_queries(FakeDeviceId id) const {
  std::lock_guard guard(state_->lock);
  // Returns 0 for an id never added.
  return id < state_->devices.size() ? state_->devices[id].config_queries : 0;
}

std::size_t FakeBackend::streams_built() const {
  std::lock_guard guard(state_->lock);
  return state_->streams_built;
}

std::vector<FakeStreamInfo> FakeBackend::streams() const {
  std::lock_guard guard(state_->lock);
  std::vector<FakeStreamInfo> out;
  for (const auto& slot : state_->streams) out.push_back(slot->info);
  return out;
}

// Runs the newest started output stream of the device once, on a zero-filled buffer of frames
// times channels samples (256 frames in stereo gives 512 floats), and returns what the callback
// wrote. Returns nullopt when no such stream exists or it has been destroyed.
std::optional<std::vector<float>> FakeBackend::pump_output(FakeDeviceId id, std::size_t frames) {
  std::shared_ptr<StreamSlot> slot;
  {
    std::lock_guard guard(state_->lock);
    slot = state_->newest(id, Direction::Output, true);
  }
  // The state lock is already released here, so a callback may call FakeBackend queries without
  // blocking on that non-recursive mutex.
  if (!slot) return std::nullopt;
  std::lock_guard callback(slot->callback_lock);
  if (!slot->alive || !slot->output) return std::nullopt;
  std::vector<float> samples(frames * slot->info.config.channels, 0.0f);
  slot->output(std::span<float>(samples));
  return samples;
}

// Returns false when the device has no started, live input stream; the buffer is passed to the
// callback as given.
bool FakeBackend::pump_input(FakeDeviceId id, const InputBuffer& buffer) {
  std::shared_ptr<StreamSlot> slot;
  {
    std::lock_guard guard(state_->lock);
    slot = state_->newest(id, Direction::Input, true);
  }
  if (!slot) return false;
  std::lock_guard callback(slot->callback_lock);
  if (!slot->alive || !slot->input) return false;
  slot->input(buffer);
  return true;
}

// Unlike the pumps, this also reaches a stream that was never started. It only calls the error
// callback: the slot stays alive and started, so later pumps still reach it.
bool FakeBackend::raise_error(FakeDeviceId id, Direction direction, const std::string& message) {
  std::shared_ptr<StreamSlot> slot;
  {
    std::lock_guard guard(state_->lock);
    slot = state_->newest(id, direction, false);
  }
  if (!slot) return false;
  std::lock_guard callback(slot->callback_lock);
  if (!slot->alive || !slot->error) return false;
  slot->error(message);
  return true;
}

Result<std::vector<std::unique_ptr<Device>>> FakeBackend::devices(Direction direction) {
  std::lock_guard guard(state_->lock);
  const auto& error = direction == Direction::Output ? state_->output_enumeration_error
                                                     : state_->input_enumeration_error;
  if (error) return Error{*error};
  std::vector<std::unique_ptr<Device>> out;
  for (FakeDeviceId id = 0; id < state_->devices.size(); ++id) {
    const DeviceEntry& entry = state_->devices[id];
    // Uses the declared side, not the loopback rule, so an output-only device is not listed for
    // input even though it can build an input stream.
    if (entry.present && direction_of(entry.spec, direction) != nullptr) {
      out.push_back(std::make_unique<FakeDevice>(state_, id));
    }
  }
  return out;
}

std::unique_ptr<Device> FakeBackend::default_device(Direction direction) {
  std::lock_guard guard(state_->lock);
  const auto& id = direction == Direction::Output ? state_->default_output : state_->default_input;
  // Returns null when no default is set, when the id is out of range, when the device was removed,
  // or when it lacks that side.
  if (!id || *id >= state_->devices.size() || !state_->devices[*id].present ||
      direction_of(state_->devices[*id].spec, direction) == nullptr) {
    return nullptr;
  }
  return std::make_unique<FakeDevice>(state_, *id);
}

}  // namespace kovra::audio

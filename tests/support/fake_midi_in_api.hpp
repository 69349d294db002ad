// A fake multimedia MIDI service behind MidiInApi: a device list that tests plug and unplug
// devices into, and a driver side that plays short messages and SysEx into the open inputs.
// It keeps the real service's rules and counts every breach the layer commits: calls made from
// inside the callback, buffers queued twice or unprepared while queued, a close with buffers
// still out, buffers left prepared at close. Thread-safe; reports reach the sink on the thread
// that plays them, with the fake's lock held (a driver holds its own locks alike), and under the
// allocation trap: a sink that allocates aborts the test.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/midi/midi_in_backend.hpp"
#include "tests/support/alloc_trap.hpp"

namespace kovra::test {

class FakeMidiInApi final : public MidiInApi {
 public:
  // The service's own result codes, so the layer sees the usual values.
  static constexpr std::uint32_t kBadDeviceId = 2;
  static constexpr std::uint32_t kInvalidHandle = 5;
  static constexpr std::uint32_t kNoDriver = 6;
  static constexpr std::uint32_t kInvalidParam = 11;
  static constexpr std::uint32_t kUnprepared = 64;
  static constexpr std::uint32_t kStillPlaying = 65;

  // A device keeps its key for life; its number is its place in the list.
  using DeviceKey = std::uint32_t;

  DeviceKey add_device(std::string name) {
    const std::lock_guard lock(mutex_);
    devices_.push_back({next_key_, std::move(name), false});
    return next_key_++;
  }
  // Later devices move up one number. Inputs open on it hear nothing more until closed.
  void remove_device(DeviceKey key) {
    const std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const Device& d) { return d.key == key; });
  }
  void set_name_fails(DeviceKey key, bool fails) {
    const std::lock_guard lock(mutex_);
    for (Device& device : devices_) {
      if (device.key == key) device.name_fails = fails;
    }
  }
  void set_open_fails(std::uint32_t code) {
    const std::lock_guard lock(mutex_);
    open_fails_ = code;
  }

  // Plays a packed short message into every started input of the device; returns how many.
  std::size_t send_short(DeviceKey key, std::uint32_t message, std::uint32_t time_ms = 0) {
    const std::lock_guard lock(mutex_);
    std::size_t reached = 0;
    for (Input* input : started_inputs(key)) {
      report(*input, {MidiInEvent::Kind::Data, message, 0, 0, time_ms});
      ++reached;
    }
    return reached;
  }

  // Plays bytes into the queued buffers of every started input, filling one buffer after the
  // other; the last one comes back partly filled. `broken` reports the last buffer as a broken
  // SysEx. Returns the bytes that found no buffer, over all inputs.
  std::size_t send_long(DeviceKey key, std::span<const std::uint8_t> bytes, bool broken = false) {
    const std::lock_guard lock(mutex_);
    std::size_t lost = 0;
    for (Input* input : started_inputs(key)) {
      std::span<const std::uint8_t> rest = bytes;
      while (!rest.empty()) {
        if (input->queued.empty()) {
          lost += rest.size();
          break;
        }
        const std::uint32_t buffer = input->queued.front();
        input->queued.pop_front();
        const std::span<std::uint8_t> memory = *input->prepared[buffer];
        const std::size_t n = std::min(memory.size(), rest.size());
        std::memcpy(memory.data(), rest.data(), n);
        rest = rest.subspan(n);
        const auto kind =
            broken && rest.empty() ? MidiInEvent::Kind::LongError : MidiInEvent::Kind::LongData;
        report(*input, {kind, 0, buffer, static_cast<std::uint32_t>(n), 0});
      }
    }
    return lost;
  }

  std::size_t open_inputs(DeviceKey key) const {
    const std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [handle, input] : inputs_) n += input.key == key && !input.closed ? 1 : 0;
    return n;
  }
  // Inputs ever opened on the device.
  std::size_t times_opened(DeviceKey key) const {
    const std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [handle, input] : inputs_) n += input.key == key ? 1 : 0;
    return n;
  }
  std::size_t queued_buffers(DeviceKey key) const {
    const std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [handle, input] : inputs_) {
      if (input.key == key && !input.closed) n += input.queued.size();
    }
    return n;
  }
  // Breaches of the service's rules, over the fake's life.
  std::size_t breaches() const {
    const std::lock_guard lock(mutex_);
    return breaches_;
  }
  std::size_t calls_from_callback() const { return calls_from_callback_.load(); }

  std::uint32_t device_count() override {
    if (from_callback()) return 0;
    const std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(devices_.size());
  }

  std::uint32_t device_name(std::uint32_t device, std::string& name) override {
    if (from_callback()) return kInvalidParam;
    const std::lock_guard lock(mutex_);
    if (device >= devices_.size()) return kBadDeviceId;
    if (devices_[device].name_fails) return kNoDriver;
    name = devices_[device].name;
    return 0;
  }

  std::uint32_t open(std::uint32_t device, MidiInSink sink, void* context,
                     MidiInHandle& handle) override {
    if (from_callback()) return kInvalidParam;
    const std::lock_guard lock(mutex_);
    if (device >= devices_.size()) return kBadDeviceId;
    if (open_fails_ != 0) return open_fails_;
    handle = next_handle_++;
    Input& input = inputs_[handle];
    input.key = devices_[device].key;
    input.sink = sink;
    input.context = context;
    report(input, {MidiInEvent::Kind::Open, 0, 0, 0, 0});
    return 0;
  }

  std::uint32_t prepare(MidiInHandle handle, std::uint32_t buffer,
                        std::span<std::uint8_t> memory) override {
    return with_input(handle, buffer, [&](Input& input) -> std::uint32_t {
      input.prepared[buffer] = memory;
      return 0;
    });
  }

  std::uint32_t add_buffer(MidiInHandle handle, std::uint32_t buffer) override {
    return with_input(handle, buffer, [&](Input& input) -> std::uint32_t {
      if (!input.prepared[buffer].has_value()) return breach(kUnprepared);
      if (queued(input, buffer)) return breach(kStillPlaying);
      input.queued.push_back(buffer);
      return 0;
    });
  }

  std::uint32_t unprepare(MidiInHandle handle, std::uint32_t buffer) override {
    return with_input(handle, buffer, [&](Input& input) -> std::uint32_t {
      if (queued(input, buffer)) return breach(kStillPlaying);
      input.prepared[buffer].reset();
      return 0;
    });
  }

  std::uint32_t start(MidiInHandle handle) override {
    return with_input(handle, 0, [](Input& input) -> std::uint32_t {
      input.started = true;
      return 0;
    });
  }

  std::uint32_t stop(MidiInHandle handle) override {
    return with_input(handle, 0, [](Input& input) -> std::uint32_t {
      input.started = false;
      return 0;
    });
  }

  std::uint32_t reset(MidiInHandle handle) override {
    return with_input(handle, 0, [&](Input& input) -> std::uint32_t {
      input.started = false;
      while (!input.queued.empty()) {
        const std::uint32_t buffer = input.queued.front();
        input.queued.pop_front();
        report(input, {MidiInEvent::Kind::LongData, 0, buffer, 0, 0});
      }
      return 0;
    });
  }

  std::uint32_t close(MidiInHandle handle) override {
    return with_input(handle, 0, [&](Input& input) -> std::uint32_t {
      if (!input.queued.empty()) return breach(kStillPlaying);
      for (const auto& memory : input.prepared) breaches_ += memory.has_value() ? 1 : 0;
      report(input, {MidiInEvent::Kind::Close, 0, 0, 0, 0});
      input.closed = true;
      return 0;
    });
  }

  std::string error_text(std::uint32_t code) override {
    return "fake MIDI error " + std::to_string(code);
  }

 private:
  struct Device {
    DeviceKey key = 0;
    std::string name;
    bool name_fails = false;
  };
  struct Input {
    DeviceKey key = 0;
    MidiInSink sink = nullptr;
    void* context = nullptr;
    std::array<std::optional<std::span<std::uint8_t>>, kMidiInBufferCount> prepared{};
    std::deque<std::uint32_t> queued;
    bool started = false;
    bool closed = false;
  };

  static bool& in_callback() {
    thread_local bool flag = false;
    return flag;
  }

  // A call from inside the callback is refused without taking the lock, which the thread
  // playing the report holds (a driver might deadlock there alike).
  bool from_callback() {
    if (!in_callback()) return false;
    ++calls_from_callback_;
    return true;
  }

  std::uint32_t breach(std::uint32_t code) {
    ++breaches_;
    return code;
  }

  static bool queued(const Input& input, std::uint32_t buffer) {
    return std::find(input.queued.begin(), input.queued.end(), buffer) != input.queued.end();
  }

  template <typename Call>
  std::uint32_t with_input(MidiInHandle handle, std::uint32_t buffer, Call call) {
    if (from_callback()) return kInvalidParam;
    const std::lock_guard lock(mutex_);
    const auto it = inputs_.find(handle);
    if (it == inputs_.end() || it->second.closed) return breach(kInvalidHandle);
    if (buffer >= kMidiInBufferCount) return breach(kInvalidParam);
    return call(it->second);
  }

  std::vector<Input*> started_inputs(DeviceKey key) {
    std::vector<Input*> found;
    const bool present = std::any_of(devices_.begin(), devices_.end(),
                                     [&](const Device& d) { return d.key == key; });
    if (!present) return found;
    for (auto& [handle, input] : inputs_) {
      if (input.key == key && input.started && !input.closed) found.push_back(&input);
    }
    return found;
  }

  void report(Input& input, const MidiInEvent& event) {
    in_callback() = true;
    {
      const AllocTrapScope no_allocation;
      input.sink(input.context, event);
    }
    in_callback() = false;
  }

  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::map<MidiInHandle, Input> inputs_;
  DeviceKey next_key_ = 1;
  MidiInHandle next_handle_ = 1;
  std::uint32_t open_fails_ = 0;
  std::size_t breaches_ = 0;
  std::atomic<std::size_t> calls_from_callback_{0};
};

}  // namespace kovra::test

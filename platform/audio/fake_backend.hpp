// An in-process audio backend whose devices, failures and streams tests script. Streams do not
// run by themselves: the test drives their callbacks with pump_output, pump_input and
// raise_error, from any thread. Destroying a stream waits for a callback the test is driving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/backend.hpp"

namespace kovra::audio {

// What a device offers in one direction.
struct FakeDirectionSpec {
  std::vector<SupportedConfigRange> configs;
  std::optional<std::string> configs_error;    // supported_configs fails with this text
  std::optional<DeviceConfig> default_config;  // absent: default_config fails
  std::optional<std::string> build_error;      // building a stream fails with this text
  std::optional<std::string> start_error;      // starting a stream fails with this text
  // Output side only: building an input stream on it (loopback) fails with this text.
  std::optional<std::string> loopback_error;
};

// An input stream on a device with an output side only records what the device plays
// (loopback), with the output side's build and start failures and its loopback_error.
struct FakeDeviceSpec {
  std::string name;
  bool name_unreadable = false;
  std::optional<FakeDirectionSpec> output;  // absent: not listed as an output device
  std::optional<FakeDirectionSpec> input;   // absent: not listed as an input device
};

// A stereo device at 48000 Hz offering 32-bit float samples in the given directions.
FakeDeviceSpec fake_stereo_device(std::string name, bool output = true, bool input = false);

using FakeDeviceId = std::size_t;

struct FakeStreamInfo {
  FakeDeviceId device = 0;
  Direction direction = Direction::Output;
  StreamConfig config;
  SampleFormat format = SampleFormat::F32;
  bool started = false;
};

class FakeBackend final : public Backend {
 public:
  FakeBackend();
  ~FakeBackend() override;

  // Devices are listed in the order they were added.
  FakeDeviceId add_device(FakeDeviceSpec spec);
  void replace_device(FakeDeviceId id, FakeDeviceSpec spec);
  // The device disappears from the lists; its Device objects then fail every query.
  void remove_device(FakeDeviceId id);
  void set_default(Direction direction, std::optional<FakeDeviceId> id);
  // While set, devices(direction) fails with this text.
  void set_enumeration_error(Direction direction, std::optional<std::string> error);

  // How often supported_configs was asked of the device, in any direction.
  std::size_t config_queries(FakeDeviceId id) const;
  std::size_t streams_built() const;
  // The streams that exist now, oldest first.
  std::vector<FakeStreamInfo> streams() const;

  // Runs the data callback of the newest started output stream on the device for `frames`
  // frames and returns what it wrote; absent when no such stream exists.
  std::optional<std::vector<float>> pump_output(FakeDeviceId id, std::size_t frames);
  // Hands the buffer to the newest started input stream on the device; false when none.
  bool pump_input(FakeDeviceId id, const InputBuffer& buffer);
  // Calls the error callback of the newest stream of that direction on the device.
  bool raise_error(FakeDeviceId id, Direction direction, const std::string& message);

  Result<std::vector<std::unique_ptr<Device>>> devices(Direction direction) override;
  std::unique_ptr<Device> default_device(Direction direction) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kovra::audio

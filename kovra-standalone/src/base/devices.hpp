// The host's device layer over the audio backend: listing devices, picking one from a name the
// user typed, and fitting the output channel count and sample rate to what a device offers.
// Nothing is cached: devices come and go, so every call asks the backend again.
//
// User text only ever selects among the devices the backend enumerated; it is never handed to
// the backend as a device identifier.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/backend.hpp"

namespace kovra::standalone {

struct DeviceNames {
  // The backend's default device of the direction; absent when there is none or its name
  // cannot be read.
  std::optional<std::string> default_name;
  // Readable device names in the backend's order; empty when enumeration fails.
  std::vector<std::string> names;
};

struct OutputSettings {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> buffer_frames;  // absent: the backend's default
};

// Receives one warning line (without its line feed).
using WarningSink = std::function<void(const std::string& line)>;
// Writes the line and a line feed to standard error.
void warn_on_stderr(const std::string& line);

DeviceNames enumerate_devices(audio::Backend& backend, audio::Direction direction);

// The --list-devices text: "Audio devices", then the output and input sections, each device on
// a line of its own, the default one marked " (default)".
std::string format_device_list(audio::Backend& backend);

// The device of exactly the name `wanted`, else the first device, in the backend's order, whose
// name contains `wanted`, ignoring case (full Unicode lower-casing): a name chosen from the
// device list, or recorded from an opened device, reaches that very device. Null when nothing
// matches: a name never falls back to the default device.
std::unique_ptr<audio::Device> match_device(audio::Backend& backend, std::string_view wanted,
                                            audio::Direction direction);

// Fits the wanted channel count (the bus layout's outputs) and --sample-rate to the device,
// warning when the device's default has to stand instead; --buffer passes through unchanged.
OutputSettings reconcile_output_config(audio::Device& device,
                                       const audio::DeviceConfig& default_config,
                                       std::optional<std::uint16_t> wanted_channels,
                                       std::optional<std::uint32_t> sample_rate,
                                       std::optional<std::uint32_t> buffer,
                                       const WarningSink& warn = warn_on_stderr);

}  // namespace kovra::standalone

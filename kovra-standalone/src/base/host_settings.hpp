// The host's settings for one run, as parse_cli resolves them from the command line and the
// environment. Every folder of the host reads them; none but cli/ fills them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kovra-standalone/src/base/capture_source.hpp"

namespace kovra::standalone {

// Unset optionals mean that neither the command line nor the environment gave the setting.
struct HostSettings {
  bool headless = false;
  bool list_devices = false;
  bool list_midi = false;
  bool qwerty_keys = false;
  bool verbose = false;
  std::optional<std::string> output;
  std::optional<std::string> input;
  std::optional<CaptureSource> capture_source;
  std::optional<std::string> output_channels;
  std::optional<std::string> input_channels;
  std::optional<bool> input_enabled;
  std::optional<bool> output_enabled;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> buffer;
  std::optional<std::uint64_t> bus_layout;
  bool list_bus_layouts = false;
  std::vector<std::string> midi_inputs;
  std::optional<std::string> midi_channel;
  std::optional<double> bpm;
  std::optional<std::string> state;
  std::optional<std::string> preset;
  bool list_presets = false;
  std::optional<std::string> presets_dir;
  bool help_shown = false;
};

}  // namespace kovra::standalone

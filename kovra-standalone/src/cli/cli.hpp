// The host's settings for one run, resolved from the command line and the KOVRA_STANDALONE_*
// environment variables. Precedence, first match wins: command-line option, environment
// variable, the plug-in author's Defaults (input_enabled and output_enabled only, applied by
// run_with), and the run-time default applied by whoever uses the setting.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-standalone/src/capture/capture_source.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

// Unset optionals mean that neither the command line nor the environment gave the setting.
struct CliOptions {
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

// Looks up one environment variable by its full name; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> process_env(const std::string& name);

// The usage text, every line ending in a line feed.
std::string_view usage_text();

// Resolves the settings from `args` (the arguments after the program name) and `env`. With -h
// or --help anywhere it writes the usage text to `usage_out` and returns a record with only
// help_shown set. Errors are the message run_with prints after "Error: ".
Result<CliOptions> parse_cli(std::vector<std::string> args, const EnvLookup& env,
                             std::FILE* usage_out);

// The process's own arguments and environment; usage goes to standard output.
Result<CliOptions> parse_cli(int argc, const char* const* argv);

// On/off text: trimmed and lower-cased, "1", "on", "yes", "true" are on and "0", "no", "off",
// "false" are off. The error names `name`.
Result<bool> parse_on_off(std::string_view name, std::string_view text);

}  // namespace kovra::standalone

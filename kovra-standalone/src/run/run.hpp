// The standalone program's front door: resolve the settings, answer the list commands, or run
// the plug-in headless or in its window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kovra-standalone/src/base/host_settings.hpp"
#include "kovra-standalone/src/base/plugin_type.hpp"
#include "kovra-standalone/src/base/process_exit.hpp"

namespace kovra::standalone {

// The plug-in author's defaults for the host, used when neither the command line nor the
// environment decides. Unset leaves the run-time default (input off, output on).
struct Defaults {
  std::optional<bool> input_enabled;   // the legacy switch that turns device input on
  std::optional<bool> output_enabled;  // speaker output at launch
};

// The whole program run. Returns only for a normal end (usage printed, a list command done, the
// window closed); a command-line error ends the process with status 2, a failed start-up or
// list command with status 1.
void run_with(const PluginType& plugin, const Defaults& defaults, int argc,
              const char* const* argv);

// run_with with both Defaults unset.
void run(const PluginType& plugin, int argc, const char* const* argv);

// What a run does; the first that applies wins, in this order.
enum class RunKind : std::uint8_t {
  ListDevices,
  ListMidi,
  ListPresets,
  ListBusLayouts,
  Headless,
  Windowed,
};

RunKind choose_run(const HostSettings& options);

// Fills input_enabled and output_enabled from the Defaults where the settings left them unset.
HostSettings apply_defaults(HostSettings options, const Defaults& defaults);

}  // namespace kovra::standalone

// The one-shot list commands of the command line. Each prints its list on standard output and
// succeeds, or fails with the message run_with prints after "Error: " (status 1).
#pragma once

#include <optional>
#include <string>

#include "kovra-standalone/src/base/plugin_type.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

// --list-devices: audio output and input devices.
Status list_devices();

// --list-midi: MIDI input ports.
Status list_midi();

// --list-presets: the plug-in's presets, from `presets_dir` when given.
Status list_presets(const PluginType& plugin, const std::optional<std::string>& presets_dir);

// --list-bus-layouts: one line per layout, "<index>: <in> in / <out> out".
Status list_bus_layouts(const PluginType& plugin);

// The lines --list-bus-layouts prints.
std::string format_bus_layouts(const PluginType& plugin);

}  // namespace kovra::standalone

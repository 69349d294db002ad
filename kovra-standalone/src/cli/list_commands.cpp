/*
 * Carries out the one-shot list commands. Each builds its text from the system audio backend, the
 * system MIDI backend, the plug-in's presets or its bus-layout list, and prints it on standard
 * output. Where this file writes the text itself, it flushes at once. Every command returns
 * success.
 */
#include "kovra-standalone/src/cli/list_commands.hpp"

#include <cstdio>

#include "kovra-standalone/src/base/devices.hpp"
#include "kovra-standalone/src/midi/midi.hpp"
#include "kovra-standalone/src/presets/presets.hpp"
#include "platform/audio/backend.hpp"
#include "platform/midi/backend.hpp"

namespace kovra::standalone {

Status list_devices() {
  const std::string text = format_device_list(audio::system_backend());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return {};
}

Status list_midi() {
  list_midi(*make_system_midi_backend());
  return {};
}

Status list_presets(const PluginType& plugin, const std::optional<std::string>& presets_dir) {
  print_preset_list(preset_owner(plugin), presets_dir);
  return {};
}

std::string format_bus_layouts(const PluginType& plugin) {
  std::string out;
  // Lines are numbered by list position, so index i here matches layout i. For example, layouts of
  // 2 in / 2 out and 0 in / 2 out give "0: 2 in / 2 out" and "1: 0 in / 2 out"; an empty list
  // gives an empty string.
  for (std::size_t i = 0; i < plugin.bus_layouts.size(); ++i) {
    const BusLayout& layout = plugin.bus_layouts[i];
    out += std::to_string(i) + ": " + std::to_string(layout.total_inputs()) + " in / " +
           std::to_string(layout.total_outputs()) + " out\n";
  }
  return out;
}

Status list_bus_layouts(const PluginType& plugin) {
  const std::string text = format_bus_layouts(plugin);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return {};
}

}  // namespace kovra::standalone

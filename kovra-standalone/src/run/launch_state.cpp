/*
 * Loads a saved plug-in state from a file at launch: the file is read within the preset file size
 * limit and its state is handed to the plug-in's loader.
 */
#include "kovra-standalone/src/run/launch_state.hpp"

#include <cstdio>
#include <optional>

#include "kovra-standalone/src/cli/verbose.hpp"
#include "kovra-standalone/src/presets/preset_file.hpp"
#include "platform/file_bytes.hpp"

namespace kovra::standalone {

void load_launch_state(std::string_view plugin_name, const StateLoader& load_state,
                       const std::string& path) {
  const auto bytes = read_file_bytes(path, kMaxPresetFileBytes);
  // Each failure prints one line to standard error and returns, so the launch goes on without the
  // saved state.
  if (!bytes) {
    std::fprintf(stderr, "failed to read state %s: %s\n", path.c_str(), bytes.error().c_str());
    return;
  }
  // A file in the preset format gives its embedded state bytes; any other file goes to the plug-in
  // whole, as raw state.
  const std::optional<PresetFile> preset = parse_preset_file(*bytes);
  const std::span<const std::uint8_t> state =
      preset ? std::span<const std::uint8_t>(preset->state) : std::span(*bytes);
  if (!load_state(state)) {
    std::fprintf(stderr,
                 "%s doesn't look like a state file for %.*s (wrong magic / version / plugin ID)\n",
                 path.c_str(), static_cast<int>(plugin_name.size()), plugin_name.data());
    return;
  }
  verbose_line("loaded state from " + path);
}

}  // namespace kovra::standalone

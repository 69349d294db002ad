/*
 * Loads the state file named at launch into the plug-in. The file is read with a size cap,
 * unwrapped when it parses as a preset file and otherwise passed on as raw bytes, then handed to
 * the caller's loader. Read and load failures are reported on standard error and return without
 * stopping the program.
 */
#include "kovra-standalone/src/presets/launch_state.hpp"

#include <cstdio>
#include <optional>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/presets/preset_file.hpp"
#include "platform/files/file_bytes.hpp"
#include "platform/text/unicode.hpp"

namespace kovra::standalone {

void load_launch_state(std::string_view plugin_name, const StateLoader& load_state,
                       const std::string& path) {
  const auto bytes = read_file_bytes(path, kMaxPresetFileBytes);
  if (!bytes) {
    const std::string line = "failed to read state " + path + ": " + bytes.error();
    // Control characters in the path or error text are escaped before printing.
    std::fprintf(stderr, "%s\n", control_escaped(line).c_str());
    return;
  }
  const std::optional<PresetFile> preset = parse_preset_file(*bytes);
  const std::span<const std::uint8_t> state =
      preset ? std::span<const std::uint8_t>(preset->state) : std::span(*bytes);
  if (!load_state(state)) {
    const std::string line = path + " doesn't look like a state file for " +
                             std::string(plugin_name) + " (wrong magic / version / plugin ID)";
    std::fprintf(stderr, "%s\n", control_escaped(line).c_str());
    return;
  }
  verbose_line("loaded state from " + path);
}

}  // namespace kovra::standalone

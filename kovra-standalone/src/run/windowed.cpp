#include "kovra-standalone/src/run/windowed.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "kovra-standalone/src/cli/verbose.hpp"
#include "kovra-standalone/src/midi/midi.hpp"
#include "kovra-standalone/src/run/headless.hpp"
#include "kovra-standalone/src/run/run.hpp"

namespace kovra::standalone {

void run_windowed(const CliOptions& options, const PluginType& plugin) {
  verbose_line("Plugin: " + std::string(plugin.descriptor.name));
  // The descriptor's "Fx" is an effect.
  const std::string_view category = plugin.descriptor.category;
  verbose_line("Category: " + std::string(category == "Fx" ? "effect" : category));
  auto host = start_audio(options, plugin, audio::system_backend());
  if (!host) exit_with_error(host.error(), 1);
  // Stays open while the headless run below sets up audio and MIDI afresh.
  const MidiInputHandle midi = start_midi(options, 0, host->midi_queue);

  std::unique_ptr<Editor> editor;
  {
    // A poisoned lock is still used: the editor only needs the parameters.
    auto guard = host->plugin->lock();
    if (*guard) editor = (*guard)->create_editor();
  }
  if (!editor) {
    std::fputs("Plugin returned no editor - falling back to headless mode.\n", stderr);
    stop_audio_host(std::move(*host));
    run_headless(options, plugin);
  }
  // The window shell that would host an editor is not part of this build yet.
  exit_with_error("the standalone window is not available in this build yet", 1);
}

}  // namespace kovra::standalone

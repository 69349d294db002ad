#include "kovra-standalone/src/run/headless.hpp"

#include <string>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/midi/midi.hpp"
#include "kovra-standalone/src/run/run.hpp"
#include "platform/concurrency/parker.hpp"

namespace kovra::standalone {

void run_headless(const HostSettings& options, const PluginType& plugin) {
  auto host = start_audio(options, plugin, audio::system_backend());
  if (!host) exit_with_error(host.error(), 1);
  // Port count 0 serves one MIDI input port.
  const MidiInputHandle midi = start_midi(options, 0, host->midi_queue);
  verbose_line("Plugin: " + std::string(plugin.descriptor.name));
  verbose_line("Ctrl-C to quit.");

  // Audio, capture and MIDI run on their own threads; the process ends only by a signal, and
  // no handler is installed, so nothing is torn down.
  Parker parker;
  for (;;) parker.park();
}

}  // namespace kovra::standalone

// The run without a window: audio, capture and MIDI on their own threads while the main
// thread parks until a signal ends the process.
#pragma once

#include "kovra-standalone/src/base/plugin_type.hpp"
#include "kovra-standalone/src/base/host_settings.hpp"

namespace kovra::standalone {

// Never returns: a failed audio start-up prints "Error: <message>" and ends the process with
// status 1.
[[noreturn]] void run_headless(const HostSettings& options, const PluginType& plugin);

}  // namespace kovra::standalone

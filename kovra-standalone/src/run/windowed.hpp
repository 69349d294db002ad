// The run with the plug-in's editor in a top-level window.
#pragma once

#include "kovra-standalone/src/base/plugin_type.hpp"
#include "kovra-standalone/src/base/host_settings.hpp"

namespace kovra::standalone {

// Returns when the window's event loop ends (status 0); a failed audio start-up ends the
// process with status 1.
void run_windowed(const HostSettings& options, const PluginType& plugin);

}  // namespace kovra::standalone

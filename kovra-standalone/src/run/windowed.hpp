// The run with the plug-in's editor in a top-level window.
#pragma once

#include "kovra-standalone/src/cli/cli.hpp"
#include "kovra-standalone/src/run/plugin_type.hpp"

namespace kovra::standalone {

// Returns when the window's event loop ends (status 0); a failed audio start-up ends the
// process with status 1.
void run_windowed(const CliOptions& options, const PluginType& plugin);

}  // namespace kovra::standalone

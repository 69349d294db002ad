/*
 * Answers any request for the windowed mode through exit_with_error with code 1, ignoring options
 * and plug-in.
 */
#include "kovra-standalone/src/windowed.hpp"

#include "kovra-standalone/src/run.hpp"

namespace kovra::standalone {

void run_windowed(const CliOptions& /*options*/, const PluginType& /*plugin*/) {
  exit_with_error("the standalone window is not available in this build yet", 1);
}

}  // namespace kovra::standalone

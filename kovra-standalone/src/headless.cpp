/*
 * Ends any headless run at once through exit_with_error with status 1, ignoring both arguments.
 */
#include "kovra-standalone/src/headless.hpp"

#include "kovra-standalone/src/run.hpp"

namespace kovra::standalone {

void run_headless(const CliOptions& /*options*/, const PluginType& /*plugin*/) {
  exit_with_error("the audio host is not available in this build yet", 1);
}

}  // namespace kovra::standalone

// The standalone Quorvane Recorder: the host runs the recorder plug-in with its author's
// defaults (input and output left to the command line, the environment and the run-time
// defaults).
#include "kovra-standalone/src/base/plugin_type.hpp"
#include "kovra-standalone/src/run/run.hpp"
#include "src/descriptor.hpp"
#include "src/plugin_instance.hpp"

int main(int argc, char** argv) {
  const kovra::standalone::PluginType recorder{quorvane::kDescriptor, quorvane::bus_layouts(),
                                               quorvane::kPluginIdentity,
                                               quorvane::new_recorder_instance};
  kovra::standalone::run_with(recorder, kovra::standalone::Defaults{}, argc, argv);
  return 0;
}

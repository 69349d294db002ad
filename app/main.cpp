// The standalone Quorvane Recorder: the host runs the recorder plug-in with its author's
// defaults (input and output left to the command line, the environment and the run-time
// defaults).
#include "kovra-standalone/src/plugin_type.hpp"
#include "kovra-standalone/src/run.hpp"
#include "src/descriptor.hpp"

namespace {

kovra::standalone::PluginType recorder_plugin_type() {
  kovra::standalone::PluginType type;
  type.name = quorvane::kDescriptor.name;
  type.vendor = quorvane::kDescriptor.vendor;
  type.identity = quorvane::kPluginIdentity;
  // Layout 0 stereo in / stereo out, layout 1 mono in / mono out.
  type.bus_layouts = {{2, 2}, {1, 1}};
  return type;
}

}  // namespace

int main(int argc, char** argv) {
  kovra::standalone::run_with(recorder_plugin_type(), kovra::standalone::Defaults{}, argc, argv);
  return 0;
}

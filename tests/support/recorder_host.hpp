// The recorder plug-in as the standalone host runs it, for host tests that need the real
// plug-in: its type, and its shared state (ring, write position) once a host runs it.
#pragma once

#include <memory>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "src/descriptor.hpp"
#include "src/dsp/recorder.hpp"
#include "src/plugin_instance.hpp"

namespace kovra::test {

inline standalone::PluginType recorder_type() {
  return standalone::PluginType{quorvane::kDescriptor, quorvane::bus_layouts(),
                                quorvane::kPluginIdentity, quorvane::new_recorder_instance};
}

inline std::shared_ptr<quorvane::RecorderShared> recorder_shared(standalone::AudioHost& host) {
  auto guard = host.plugin->lock();
  auto& recorder = dynamic_cast<quorvane::RecorderInstance&>(**guard);
  return recorder.plugin().params->shared;
}

}  // namespace kovra::test

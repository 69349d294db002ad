// The recorder plug-in as the standalone host runs it, for host tests that need the real
// plug-in: its type, and its shared state (ring, write position) once a host runs it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "src/descriptor.hpp"
#include "src/dsp/recorder.hpp"
#include "src/plugin_instance.hpp"

namespace kovra::test {

inline standalone::PluginType recorder_type() {
  return standalone::PluginType{quorvane::kDescriptor, quorvane::bus_layouts(),
                                quorvane::kPluginIdentity, quorvane::new_recorder_instance};
}

inline std::shared_ptr<quorvane::RecorderParams> recorder_params(standalone::AudioHost& host) {
  auto guard = host.plugin->lock();
  auto& recorder = dynamic_cast<quorvane::RecorderInstance&>(**guard);
  return recorder.plugin().params;
}

inline std::shared_ptr<quorvane::RecorderShared> recorder_shared(standalone::AudioHost& host) {
  return recorder_params(host)->shared;
}

// The last `max_frames` (at most) of what the recorder wrote into its left channel.
inline std::vector<float> recorded_left_tail(const quorvane::RecorderShared& shared,
                                             std::uint64_t max_frames) {
  const auto ring = shared.ring.load();
  const std::uint64_t end = shared.write_position.load();
  const std::uint64_t span = std::min<std::uint64_t>({end, ring->capacity(), max_frames});
  std::vector<float> left;
  for (std::uint64_t position = end - span; position < end; ++position) {
    left.push_back(ring->sample(0, position));
  }
  return left;
}

}  // namespace kovra::test

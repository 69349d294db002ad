// The shared cells of an output stream as start-up makes them, around a given plug-in
// instance, for tests that drive the output callback or the output worker directly.
#pragma once

#include <atomic>
#include <memory>

#include "kovra-standalone/src/audio/output_callback.hpp"

namespace kovra::test {

inline standalone::OutputHandles make_output_handles(std::unique_ptr<PluginInstance> instance,
                                                     double sample_rate = 48000.0) {
  using namespace kovra::standalone;
  OutputHandles h;
  h.plugin = std::make_shared<PluginCell>(std::move(instance));
  h.midi_queue = std::make_shared<MidiEventQueue>();
  h.editor_messages = std::make_shared<EditorMessageQueue>();
  h.capture_ring = std::make_shared<CaptureRing>(sample_rate);
  h.capture_active = std::make_shared<std::atomic<bool>>(false);
  h.speaker = std::make_shared<SpeakerFlags>(true);
  h.input_route = std::make_shared<RouteCell>(0);
  h.output_route = std::make_shared<RouteCell>(0);
  h.transport = std::make_shared<TransportState>();
  h.transport->sample_rate = static_cast<std::uint64_t>(sample_rate);
  return h;
}

}  // namespace kovra::test

// The output stream's data callback: the only place the standalone host runs the plug-in's
// audio. Per device buffer it gathers the MIDI events and captured input that arrived since the
// last buffer, derives the block's transport and advances it, runs the plug-in over the block in
// chunks, and writes the plug-in's outputs into the device buffer through the output route.
//
// It never waits: when the plug-in lock is busy or poisoned the buffer becomes silence and
// nothing else happens (queues keep their contents, the transport stands still).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kovra-core/src/events.hpp"
#include "kovra-core/src/params.hpp"
#include "kovra-standalone/src/audio/capture_draw.hpp"
#include "kovra-standalone/src/audio/editor_messages.hpp"
#include "kovra-standalone/src/audio/scratch_buffers.hpp"
#include "kovra-standalone/src/audio/transport_state.hpp"
#include "kovra-standalone/src/base/plugin_cell.hpp"
#include "kovra-standalone/src/base/routes.hpp"
#include "kovra-standalone/src/base/speaker_flags.hpp"
#include "kovra-standalone/src/capture/capture_ring.hpp"
#include "kovra-standalone/src/midi/midi_queue.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"

namespace kovra::standalone {

// The shared cells and queues the output callback works with; every stream holds its own
// references for as long as it exists.
struct OutputHandles {
  std::shared_ptr<PluginCell> plugin;
  std::shared_ptr<MidiEventQueue> midi_queue;
  std::shared_ptr<EditorMessageQueue> editor_messages;
  std::shared_ptr<CaptureRing> capture_ring;
  std::shared_ptr<std::atomic<bool>> capture_active;  // set while capture_ring holds valid frames
  std::shared_ptr<SpeakerFlags> speaker;
  std::shared_ptr<RouteCell> input_route;   // captured channels -> plug-in inputs
  std::shared_ptr<RouteCell> output_route;  // plug-in outputs -> device channels
  std::shared_ptr<TransportState> transport;
};

// The shortest chunk the callback cuts.
inline constexpr std::uint32_t kMinChunk = 32;

// Owned by one stream's callback; lives exactly as long as the stream.
struct OutputCallbackState {
  // Sized for `device_channels` channels with event lists of 256 events and 128 KiB of payload.
  OutputCallbackState(OutputHandles handles, std::shared_ptr<Params> params,
                      std::vector<ParamInfo> param_infos, std::size_t device_channels,
                      std::size_t plugin_inputs, std::size_t plugin_outputs, double sample_rate);

  std::vector<std::vector<float>> output_buffers;  // one per plug-in output channel
  std::vector<std::vector<float>> input_buffers;   // one per plug-in input channel
  EventList block_events;
  EventList output_events;
  EventList chunk_events;
  std::vector<ParamInfo> param_infos;  // taken when the stream was built
  std::vector<const float*> input_pointers;
  std::vector<float*> output_pointers;
  ScratchBuffers scratch;
  OutputHandles handles;
  std::shared_ptr<Params> params;
  std::size_t device_channels = 1;  // at least 1
  std::size_t plugin_inputs = 0;
  std::size_t plugin_outputs = 0;
  double sample_rate = 0.0;
  std::uint32_t min_chunk = kMinChunk;
  CaptureDraw capture_draw;  // its cushion follows the sample rate
};

// Fills every sample of the interleaved device buffer. Never throws: a plug-in that fails
// mid-block poisons the plug-in lock, and that block and every later one are silence.
void output_callback(std::span<float> device_buffer, OutputCallbackState& state) noexcept;

}  // namespace kovra::standalone

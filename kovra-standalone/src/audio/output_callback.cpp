#include "kovra-standalone/src/audio/output_callback.hpp"

#include <algorithm>
#include <limits>

#include "kovra-standalone/src/audio/capture_draw.hpp"
#include "kovra-standalone/src/audio/chunked_process.hpp"
#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

constexpr std::size_t kEventCapacity = 256;
constexpr std::size_t kPayloadCapacity = 131072;
// Captured frames carry at most this many channels.
constexpr std::size_t kCaptureChannels = kCaptureFrameSlots;

void silence(std::span<float> device_buffer) {
  std::fill(device_buffer.begin(), device_buffer.end(), 0.0f);
}

// Exactly `count` channels of `frames` zeros; storage is kept from block to block.
void zero_channels(std::vector<std::vector<float>>& channels, std::size_t count,
                   std::size_t frames) {
  channels.resize(count);
  for (auto& channel : channels) channel.assign(frames, 0.0f);
}

// One run of the plug-in over `frames` frames of the block: its inputs hold the captured frames
// drawn for it (when capture is on), its outputs are left in state.output_buffers, zero past
// `frames` up to `padded`. Returns the frames it ran over: fewer than asked when the capture ring
// handed out fewer (a frame still being written by its producer waits for the next call).
std::size_t process_frames(OutputCallbackState& state, PluginInstance& plugin, std::size_t frames,
                           std::size_t padded, bool capture) {
  const OutputHandles& h = state.handles;
  zero_channels(state.output_buffers, state.plugin_outputs, padded);
  zero_channels(state.input_buffers, state.plugin_inputs, padded);
  if (capture) {
    frames =
        route_capture_to_inputs(*h.capture_ring, std::min(state.device_channels, kCaptureChannels),
                                std::span(state.input_buffers), frames,
                                decode_route(h.input_route->load(std::memory_order_relaxed)));
  }

  state.input_pointers.clear();
  for (const auto& channel : state.input_buffers) state.input_pointers.push_back(channel.data());
  state.output_pointers.clear();
  for (auto& channel : state.output_buffers) state.output_pointers.push_back(channel.data());

  const AudioBuffer block =
      build_audio_buffer(state.scratch, state.input_pointers, state.output_pointers,
                         saturate_cast<std::uint32_t>(state.plugin_inputs),
                         saturate_cast<std::uint32_t>(state.plugin_outputs),
                         saturate_cast<std::uint32_t>(frames), false);

  TransportInfo transport = advance_transport(*h.transport, frames);

  ChunkConfig config{
      state.block_events, state.chunk_events, transport,   state.output_events, state.param_infos,
      state.sample_rate,  ParamReader{},      MeterSink{}, state.min_chunk,     false};
  process_in_chunks(plugin, *state.params, block, config);
  return frames;
}

void process_block(std::span<float> device_buffer, OutputCallbackState& state) {
  const std::size_t frames = device_buffer.size() / std::max<std::size_t>(1, state.device_channels);
  const OutputHandles& h = state.handles;

  auto guard = h.plugin->try_lock();
  if (!guard || guard->poisoned() || **guard == nullptr) {
    silence(device_buffer);
    return;
  }
  PluginInstance& plugin = ***guard;

  // What to record: the whole block, or with capture on what the draw allows (see
  // capture_draw.hpp). Nothing to record leaves the events and messages waiting.
  const bool capture = h.capture_active->load(std::memory_order_relaxed);
  std::size_t to_record = frames;
  if (capture) {
    to_record = plan_capture_draw(state.capture_draw, h.capture_ring->size_approx(),
                                  h.capture_ring->capacity(), frames);
  } else {
    // A source opened later starts afresh.
    state.capture_draw = fresh_capture_draw(state.sample_rate);
  }
  if (to_record == 0 && frames > 0) {
    silence(device_buffer);
    return;
  }

  // The editor's messages mean nothing to the plug-ins this host runs; each is taken and freed.
  (void)h.editor_messages->take();

  state.block_events.clear();
  state.output_events.clear();
  h.midi_queue->drain_into(state.block_events);

  // A backlog is recorded in runs of at most a block (the largest the plug-in was prepared
  // for), the last run a whole block: that one is what the device plays.
  while (to_record > 0) {
    const std::size_t run = to_record > frames ? std::min(to_record - frames, frames) : to_record;
    const std::size_t ran = process_frames(state, plugin, run, frames, capture);
    state.block_events.clear();  // the events belong to the first run only
    if (ran < run) break;
    to_record -= run;
  }

  route_outputs_to_device(device_buffer, state.device_channels, frames, state.output_buffers,
                          h.speaker->output_audible(),
                          decode_route(h.output_route->load(std::memory_order_relaxed)));
}

}  // namespace

OutputCallbackState::OutputCallbackState(OutputHandles shared, std::shared_ptr<Params> param_set,
                                         std::vector<ParamInfo> infos, std::size_t channels,
                                         std::size_t inputs, std::size_t outputs, double rate)
    : block_events(kEventCapacity, kPayloadCapacity),
      output_events(kEventCapacity, kPayloadCapacity),
      chunk_events(kEventCapacity, kPayloadCapacity),
      param_infos(std::move(infos)),
      scratch(new_scratch_buffers()),
      handles(std::move(shared)),
      params(std::move(param_set)),
      device_channels(std::max<std::size_t>(1, channels)),
      plugin_inputs(inputs),
      plugin_outputs(outputs),
      sample_rate(rate) {
  capture_draw = fresh_capture_draw(rate);
  output_buffers.reserve(std::max(device_channels, outputs));
  input_buffers.reserve(std::max(device_channels, inputs));
  input_pointers.reserve(std::max(device_channels, inputs));
  output_pointers.reserve(std::max(device_channels, outputs));
}

void output_callback(std::span<float> device_buffer, OutputCallbackState& state) noexcept {
  try {
    process_block(device_buffer, state);
  } catch (...) {
    // The plug-in lock's guard has recorded the failure on its way out.
    silence(device_buffer);
  }
}

}  // namespace kovra::standalone

// Running a plug-in over one block in chunks: a chunk ends at a transport change or at a change
// of a parameter that asks for sample-accurate handling, but never closer than `min_chunk`
// frames to the previous cut, so a burst of changes cannot shred a block into tiny calls.
// Runs on the audio thread: no locks, and no allocation beyond growth of the chunk's event list.
#pragma once

#include <cstdint>
#include <span>

#include "kovra-core/src/buffer.hpp"
#include "kovra-core/src/events.hpp"
#include "kovra-core/src/params.hpp"
#include "kovra-core/src/plugin_interface.hpp"

namespace kovra::standalone {

struct ChunkConfig {
  const EventList& block_events;  // the block's events, offsets relative to the block
  EventList& chunk_events;        // filled with each chunk's slice
  TransportInfo& transport;       // the block's record; Transport events overwrite it
  EventList& output_events;       // what the plug-in emits, rebased to the block
  std::span<const ParamInfo> param_infos;
  double sample_rate = 0.0;
  ParamReader param_reader{};
  MeterSink meter_sink{};
  std::uint32_t min_chunk = 32;
  bool host_flag = false;
};

// Calls plugin.process once per chunk of `block` (not at all for an empty block). Before each
// chunk, the parameter changes up to its end are applied to `params` (through set_plain) and the
// last transport event up to its end becomes the transport record.
void process_in_chunks(PluginInstance& plugin, Params& params, const AudioBuffer& block,
                       ChunkConfig& config);

}  // namespace kovra::standalone

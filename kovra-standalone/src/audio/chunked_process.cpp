/*
 * Runs one block through the plug-in as consecutive chunks cut at transport events and
 * sample-accurate parameter changes. Before each chunk runs, its events are applied to params and
 * to the transport. Output events the plug-in adds are shifted back to block offsets.
 */
#include "kovra-standalone/src/audio/chunked_process.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

// Ids missing from the infos count as not sample-accurate, so their changes never cut a chunk.
bool sample_accurate(std::span<const ParamInfo> infos, std::uint32_t id) {
  for (const ParamInfo& info : infos) {
    if (info.id == id) return (info.flags & kParamFlagSampleAccurate) != 0;
  }
  return false;
}

// Whether the event may end a chunk.
bool cuts_chunk(const TimedEvent& event, std::span<const ParamInfo> infos) {
  if (std::holds_alternative<Transport>(event.event)) return true;
  if (const auto* change = std::get_if<ParamChange>(&event.event)) {
    return sample_accurate(infos, change->id);
  }
  if (const auto* change = std::get_if<TargetedParamChange>(&event.event)) {
    return change->target == -1 && sample_accurate(infos, change->id);
  }
  return false;
}

}  // namespace

void process_in_chunks(PluginInstance& plugin, Params& params, const AudioBuffer& block,
                       ChunkConfig& config) {
  const auto length = saturate_cast<std::uint32_t>(block.frames);
  if (length == 0) return;
  // A min_chunk of 0 is treated as 1, so every pass of the loop advances start.
  const std::uint32_t shortest = std::max<std::uint32_t>(1, config.min_chunk);
  const std::vector<TimedEvent>& events = config.block_events.events;

  std::uint32_t start = 0;
  std::size_t next = 0;  // first block event not yet applied
  while (start < length) {
    // Events before limit never cut, so each chunk except the last is at least shortest frames
    // long. For example, with start 0 and shortest 32, a cutting event at 10 is passed over and
    // one at 40 ends the chunk at 40.
    const std::uint32_t limit = std::min(length, saturating_add(start, shortest));
    std::uint32_t end = length;
    for (std::size_t i = next; i < events.size(); ++i) {
      if (events[i].offset >= limit && cuts_chunk(events[i], config.param_infos)) {
        // Offsets past the block's end are clamped to its length.
        end = std::min(events[i].offset, length);
        break;
      }
    }

    // Changes that do not cut take effect for the whole chunk, because they are applied before it
    // runs.
    for (; next < events.size() && events[next].offset < end; ++next) {
      const EventBody& body = events[next].event;
      if (const auto* change = std::get_if<ParamChange>(&body)) {
        params.set_plain(change->id, change->value);
      } else if (const auto* transport = std::get_if<Transport>(&body)) {
        config.transport = transport->info;
      }
    }

    slice_events(config.block_events, config.chunk_events, start, end);
    AudioBuffer chunk = block;
    chunk.offset = block.offset + start;
    chunk.frames = end - start;
    const ProcessContext context{config.transport, config.output_events, config.sample_rate,
                                 chunk.frames,     config.param_reader,  config.meter_sink,
                                 nullptr,          config.host_flag};
    // The plug-in writes offsets relative to the chunk, so the events it adds are shifted by start
    // to block offsets.
    const std::size_t first_new = config.output_events.events.size();
    plugin.process(chunk, config.chunk_events, context);
    if (start != 0) {
      for (std::size_t i = first_new; i < config.output_events.events.size(); ++i) {
        std::uint32_t& offset = config.output_events.events[i].offset;
        offset = saturating_add(offset, start);
      }
    }
    start = end;
  }
}

}  // namespace kovra::standalone

// The plug-in as a host drives it: one instance, prepared for a sample rate and largest block,
// fed chunks of audio with their events and transport, asked for its parameters, its state and
// its editor. A host knows no concrete plug-in; it holds a factory that makes instances.
//
// Threads: the host serialises every call on one instance behind its own lock. `process` runs on
// the audio thread and must not block, take locks other than try-locks, or allocate beyond what
// the plug-in's own design allows; everything else runs on ordinary threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "kovra-core/src/buffer.hpp"
#include "kovra-core/src/editor.hpp"
#include "kovra-core/src/events.hpp"
#include "kovra-core/src/params.hpp"
#include "platform/result.hpp"

namespace kovra {

class PluginInstance {
 public:
  virtual ~PluginInstance() = default;

  // At start-up and whenever a new stream may deliver longer blocks than before. An instance
  // that cannot get the memory it needs says why and stays as it was.
  virtual Status prepare(double sample_rate, std::uint64_t max_block) = 0;

  // One chunk: `events` hold offsets relative to the chunk start.
  virtual void process(const AudioBuffer& buffer, const EventList& events,
                       const ProcessContext& context) = 0;

  // The instance's parameter set; other threads keep it and set values without the host's lock.
  virtual std::shared_ptr<Params> params() const = 0;

  // The state blob of the current parameters and the plug-in's own state.
  virtual std::vector<std::uint8_t> save_state() const = 0;
  // Refuses a blob of another plug-in or a malformed one with its reason and changes nothing.
  virtual Status load_state(std::span<const std::uint8_t> blob) = 0;

  // The plug-in's editor, or none when it has no editor (the host then runs without a window).
  virtual std::unique_ptr<Editor> create_editor() = 0;

  // Meter slot `slot` (meter id minus the plug-in's meter id base), 0.0 past its slots. Read by
  // the host under its lock for an editor's meter callback.
  virtual float meter_slot(std::uint32_t /*slot*/) const { return 0.0f; }

  // The plug-in's task channels, which an editor may post jobs to; none by default.
  virtual std::shared_ptr<const TaskChannelList> task_channels() const { return nullptr; }
};

// Makes a new, unprepared instance.
using PluginFactory = std::function<std::unique_ptr<PluginInstance>()>;

}  // namespace kovra

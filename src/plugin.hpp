// The recorder plug-in instance as the host owns it: engine, parameters, meters, task channels and
// the shared byte record, tied together by one constructor and one process entry.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kovra-core/src/buffer.hpp"
#include "kovra-core/src/editor.hpp"
#include "kovra-core/src/events.hpp"
#include "kovra-core/src/shared_bytes.hpp"
#include "platform/result.hpp"
#include "src/dsp/recorder.hpp"
#include "src/meters.hpp"
#include "src/params.hpp"

namespace quorvane {

struct RecorderPlugin {
  RecorderPlugin();
  // Refuses new jobs and waits for the posted ones before anything they use goes away.
  ~RecorderPlugin();
  RecorderPlugin(const RecorderPlugin&) = delete;
  RecorderPlugin& operator=(const RecorderPlugin&) = delete;

  std::shared_ptr<RecorderParams> params;
  // Channels in the order resize, drain, spectral, editor jobs; null when there are none.
  std::shared_ptr<const kovra::TaskChannelList> task_channels;
  RecorderEngine engine;
  std::shared_ptr<MeterSlots> meters;
  std::shared_ptr<kovra::SharedBytes> shared_bytes;
  double sample_rate = 44100.0;
  bool after_process = true;
};

std::unique_ptr<RecorderPlugin> plugin_new();

// Host-side preparation (under the plug-in lock): at start-up and when a larger block is needed.
kovra::Status plugin_prepare(RecorderPlugin& plugin, double sample_rate, std::uint64_t max_block);

// One chunk: applies parameter changes, runs the recorder with flush-to-zero and
// denormals-are-zero on and the instance's own reader, meter sink and task channels.
void plugin_process(RecorderPlugin& plugin, const kovra::AudioBuffer& buffer,
                    const kovra::EventList& events, const kovra::ProcessContext& host_context);

// The after-process hook: empties the byte array when its lock is free and not poisoned.
// Returns true and sets `cleared` when it did.
bool try_clear_shared_bytes(kovra::SharedBytes& record, bool& cleared);

}  // namespace quorvane

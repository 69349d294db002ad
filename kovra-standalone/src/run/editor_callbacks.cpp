/*
 * Builds the editor's host callbacks from the shared plug-in cell, transport, message queue,
 * resize slot and recording-fault source, and bundles them with the plug-in's parameters and task
 * channels as an EditorContext. The parameters and channels are fetched once under the cell lock,
 * and the parameter callbacks then use that shared Params without taking the lock again. Meter
 * reads only try the lock.
 */
#include "kovra-standalone/src/run/editor_callbacks.hpp"

#include <utility>

namespace kovra::standalone {

EditorContext build_editor_context(std::shared_ptr<PluginCell> plugin,
                                   std::shared_ptr<TransportState> transport,
                                   std::shared_ptr<EditorMessageQueue> editor_messages,
                                   std::shared_ptr<std::atomic<std::uint64_t>> pending_resize,
                                   std::function<std::string()> recording_fault) {
  std::shared_ptr<Params> params;
  std::shared_ptr<const TaskChannelList> channels;
  {
    // When the cell holds no plug-in, `params` stays null and every parameter callback answers 0
    // or an empty string.
    auto guard = plugin->lock();  // a poisoned lock is still used
    if (*guard) params = (*guard)->params();
  }
  {
    auto guard = plugin->lock();
    if (*guard) channels = (*guard)->task_channels();
  }

  auto callbacks = std::make_shared<HostCallbacks>();
  // The standalone host has no edit gestures to report, so begin and end are no-ops.
  callbacks->begin_edit = [](std::uint32_t) {};
  callbacks->set_normalized = [params](std::uint32_t id, double normalized) {
    if (params) params->set_normalized(id, normalized);
  };
  callbacks->end_edit = [](std::uint32_t) {};
  // A zero width or height is refused. The size is packed with width in the high half, so 800×600
  // stores (800 << 32) | 600, and a later request overwrites an earlier one that has not yet been
  // taken.
  callbacks->request_resize = [pending_resize](std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return false;
    pending_resize->store((std::uint64_t{width} << 32) | height, std::memory_order_relaxed);
    return true;
  };
  callbacks->get_normalized = [params](std::uint32_t id) {
    return params ? params->get_normalized(id).value_or(0.0) : 0.0;
  };
  callbacks->get_plain = [params](std::uint32_t id) {
    return params ? params->get_plain(id).value_or(0.0) : 0.0;
  };
  callbacks->format_value = [params](std::uint32_t id) {
    if (!params) return std::string();
    const double plain = params->get_plain(id).value_or(0.0);
    return params->format_param_value(id, plain).value_or(std::string());
  };
  callbacks->meter_value = [plugin](std::uint32_t meter_id) {
    // Never waits: the output callback holds the lock for every device block.
    auto guard = plugin->try_lock();
    if (!guard || guard->poisoned() || !**guard) return 0.0f;
    const std::uint32_t slot = meter_id - kMeterIdBase;  // wraps below the base
    // Only slots 0 to 255 are read; for example, kMeterIdBase + 3 reads slot 3, and any other id
    // gives 0.
    return slot < 256 ? (**guard)->meter_slot(slot) : 0.0f;
  };
  // The editor receives the fault text as raw bytes, or an empty record when no fault source was
  // given.
  callbacks->read_record = [recording_fault = std::move(recording_fault)] {
    if (!recording_fault) return std::vector<std::uint8_t>{};
    const std::string text = recording_fault();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  callbacks->post_message = [editor_messages](std::vector<std::uint8_t> record) {
    editor_messages->post(std::move(record));
  };
  callbacks->transport = [transport] { return transport_snapshot(*transport); };
  return EditorContext{std::move(callbacks), std::move(params), std::move(channels)};
}

}  // namespace kovra::standalone

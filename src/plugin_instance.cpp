/*
 * Adapts the recorder to the framework's plug-in interface: each override forwards to the free
 * functions over the RecorderPlugin this object owns, and the parameters, state blob and editor
 * all go through that one plug-in.
 */
#include "src/plugin_instance.hpp"

#include "src/plugin_state.hpp"
#include "src/ui/open_editor.hpp"

namespace quorvane {

kovra::Status RecorderInstance::prepare(double sample_rate, std::uint64_t max_block) {
  return plugin_prepare(*plugin_, sample_rate, max_block);
}

void RecorderInstance::process(const kovra::AudioBuffer& buffer, const kovra::EventList& events,
                               const kovra::ProcessContext& context) {
  plugin_process(*plugin_, buffer, events, context);
}

std::vector<std::uint8_t> RecorderInstance::save_state() const {
  return quorvane::save_state(*plugin_->params);
}

kovra::Status RecorderInstance::load_state(std::span<const std::uint8_t> blob) {
  return quorvane::load_state(*plugin_->params, blob);
}

std::unique_ptr<kovra::Editor> RecorderInstance::create_editor() {
  return open_editor(plugin_->params);
}

float RecorderInstance::meter_slot(std::uint32_t slot) const {
  // A slot number past the meter array reads as silence (0.0) instead of indexing outside it.
  if (slot >= kMeterSlotCount) return 0.0f;
  return plugin_->meters->slots[slot].load(std::memory_order_relaxed);
}

std::unique_ptr<kovra::PluginInstance> new_recorder_instance() {
  return std::make_unique<RecorderInstance>();
}

}  // namespace quorvane

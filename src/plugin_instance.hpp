// The recorder as a host's plug-in instance: the framework's plug-in interface over the
// recorder's own instance, parameters and state blob.
#pragma once

#include <memory>

#include "kovra-core/src/plugin_interface.hpp"
#include "src/plugin.hpp"

namespace quorvane {

class RecorderInstance final : public kovra::PluginInstance {
 public:
  RecorderInstance() : plugin_(plugin_new()) {}

  kovra::Status prepare(double sample_rate, std::uint64_t max_block) override;
  void process(const kovra::AudioBuffer& buffer, const kovra::EventList& events,
               const kovra::ProcessContext& context) override;
  std::shared_ptr<kovra::Params> params() const override { return plugin_->params; }
  std::vector<std::uint8_t> save_state() const override;
  kovra::Status load_state(std::span<const std::uint8_t> blob) override;
  std::unique_ptr<kovra::Editor> create_editor() override;
  float meter_slot(std::uint32_t slot) const override;
  std::shared_ptr<const kovra::TaskChannelList> task_channels() const override {
    return plugin_->task_channels;
  }

  RecorderPlugin& plugin() { return *plugin_; }

 private:
  std::unique_ptr<RecorderPlugin> plugin_;
};

// The recorder's factory, as the standalone program hands it to the host.
std::unique_ptr<kovra::PluginInstance> new_recorder_instance();

}  // namespace quorvane

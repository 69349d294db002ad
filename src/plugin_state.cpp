/*
 * Writes the state blob from the parameter ids and values, and on load checks the blob's format
 * and identity before handing its entries to set_plain_values.
 */
#include "src/plugin_state.hpp"

#include "kovra-core/src/state.hpp"
#include "src/descriptor.hpp"

namespace quorvane {

std::vector<std::uint8_t> save_state(const RecorderParams& params) {
  return kovra::state_write(kPluginIdentity, params.param_ids_and_values(), {}, {});
}

kovra::Status load_state(RecorderParams& params, std::span<const std::uint8_t> blob) {
  const kovra::StateReadResult read = kovra::state_read(blob, kPluginIdentity);
  if (!read.ok()) return kovra::Error{read.message()};
  params.set_plain_values(read.state.entries);
  return {};
}

}  // namespace quorvane

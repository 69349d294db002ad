// Saving the recorder's parameters as a state blob and restoring them from one. The recorder
// keeps no state beyond its four parameters, so both byte sections stay empty.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"
#include "src/params.hpp"

namespace quorvane {

// The 84-byte blob of the current parameter values, under `kPluginIdentity`.
std::vector<std::uint8_t> save_state(const RecorderParams& params);

// Applies a blob's entries in blob order (a later entry for an id overrides an earlier one;
// unknown ids are skipped; out-of-range values are clamped as `set_plain` does). A blob that is
// malformed or belongs to another plug-in is refused with its reason and changes nothing.
kovra::Status load_state(RecorderParams& params, std::span<const std::uint8_t> blob);

}  // namespace quorvane

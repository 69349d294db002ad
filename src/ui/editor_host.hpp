// How the editor reaches the host: every parameter change is one host gesture.
#pragma once

#include <cstdint>

#include "kovra-core/src/host_context.hpp"

namespace quorvane {

// begin edit, set normalized, end edit.
inline void host_gesture(const kovra::HostCallbacks& host, std::uint32_t id, double normalized) {
  kovra::host_begin_edit(host, id);
  kovra::host_set_normalized(host, id, normalized);
  kovra::host_end_edit(host, id);
}

}  // namespace quorvane

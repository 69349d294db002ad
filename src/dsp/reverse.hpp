// Reversal of a frame range; within each frame the channels keep their order.
#pragma once

#include <optional>

#include "src/clip_buffer.hpp"

namespace quorvane {

// Reverses [start, min(end, frames)) of the selection, or the whole clip without one. Needs at
// least two frames.
bool reverse_range(ClipBuffer& clip, std::optional<FrameRange> selection);

}  // namespace quorvane

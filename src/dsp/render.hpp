// Turns a range of the continuous recording into a clip.
#pragma once

#include <cstdint>

#include "src/clip_buffer.hpp"
#include "src/dsp/ring.hpp"

namespace quorvane {

// The frames [start, end) of the recording, limited to what the ring holds: nothing older than
// write_position - capacity, nothing at or past write_position (the frames recorded so far, read
// by the caller after it loaded the ring), and nothing past what the ring itself holds
// (ring_readable_until: a ring a resize installed holds only what was copied into it until the
// audio thread takes it over). Runs beside the audio thread, which keeps writing: frames that it
// may have overwritten during the copy are trimmed from the front, so the clip never holds audio
// from two different moments. An empty result has the ring's channel count and no frames.
ClipBuffer render_ring_range(const RingStorage& ring, std::uint64_t write_position,
                             std::uint64_t start, std::uint64_t end, std::uint32_t sample_rate);

}  // namespace quorvane

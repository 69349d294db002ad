// WRAP and ROTATE: two ways of turning a clip into a loop that plays without a click at its wrap
// point. Both take a terminal tail (a selection that runs to the clip's last frame), read the
// clip without changing it and build a new, shorter clip with the input's channels, sample rate
// and source range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "src/clip_buffer.hpp"

namespace quorvane {

enum class SeamlessLoopError : std::uint8_t {
  InvalidClip = 0,
  NonFiniteSamples = 1,
  NotTerminalTail = 2,
  TailTooShort = 3,
  HalfTailTooLong = 4,     // ROTATE only
  TailLongerThanHead = 5,  // WRAP only
};

struct WrapResult {
  ClipBuffer clip;
  std::size_t crossfade_frames = 0;
  std::size_t cut_frame = 0;  // the selection start, also the new length
};

struct RotateResult {
  ClipBuffer clip;
  std::size_t cut_frame = 0;  // where the tail was cut: the new clip's first frame
  std::size_t crossfade_frames = 0;
  bool zero_crossing = false;  // the cut lies on a zero crossing of every channel
};

// Ends the clip where the tail begins and crossfades the tail into the clip's beginning, so that
// playing past the new end continues as the recording did.
std::variant<WrapResult, SeamlessLoopError> wrap_seamless_loop(const ClipBuffer& clip,
                                                               std::size_t start, std::size_t end);

// Cuts the tail near its start (at a zero crossing when one lies within 5 ms), moves the audio
// from the cut to the front and crossfades the tail's end into the clip's old beginning.
std::variant<RotateResult, SeamlessLoopError> rotate_seamless_loop(const ClipBuffer& clip,
                                                                   std::size_t start,
                                                                   std::size_t end);

}  // namespace quorvane

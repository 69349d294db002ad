/*
 * Plans how many captured frames each output callback records: fresh_capture_draw gives the
 * starting state, and plan_capture_draw updates it in place on every call, priming, catching up,
 * or doubling the cushion after it finds the ring short.
 */
#include "kovra-standalone/src/audio/capture_draw.hpp"

#include <algorithm>

#include "platform/numeric.hpp"

namespace kovra::standalone {

std::size_t capture_cushion(double sample_rate) {
  // At 48000 Hz this gives 2400 frames, which is 50 ms.
  return saturate_cast<std::size_t>(sample_rate) / 20;
}

CaptureDraw fresh_capture_draw(double sample_rate) {
  CaptureDraw draw;
  draw.cushion = capture_cushion(sample_rate);
  draw.most_cushion = 5 * draw.cushion;  // 250 ms
  return draw;
}

std::size_t plan_capture_draw(CaptureDraw& draw, std::size_t available, std::size_t capacity,
                              std::size_t frames) {
  if (!draw.primed) {
    const std::size_t wanted = std::min(frames + draw.cushion, capacity);
    if (available < wanted || available == 0) return 0;
    draw.primed = true;
  }
  if (available < frames) {
    draw.primed = false;
    draw.cushion = std::min(2 * draw.cushion, draw.most_cushion);
    return available;
  }
  // Well over the cushion: the output fell behind; bring the ring back down to the cushion.
  if (available > frames + 2 * draw.cushion) {
    // Example: with frames 256, cushion 2400 and available 6000, this records min(3600, 1024) =
    // 1024.
    return std::min(available - draw.cushion, kMostCatchUpBlocks * frames);
  }
  return frames;
}

}  // namespace kovra::standalone

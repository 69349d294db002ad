// How many captured frames the output callback records per device buffer.
//
// The recording must follow the capture's clock, not the output's: every captured frame is
// recorded once, in order, and no silence is made up between them. The output stream drives the
// plug-in, though, and its timing has nothing to do with the capture's: periods arrive at moments
// of their own, late on a busy machine, and an output that ran dry and restarted, or a callback
// that found the plug-in busy, has drawn less than was captured in the meantime. So the callback
// keeps a cushion of captured frames beyond a block and adapts what it records to what waits:
// - it starts drawing only once the ring holds a block and the cushion; until then it records
//   nothing (the captured frames wait, the device plays silence);
// - while the ring holds a block or more it records a block, and when the ring holds well over a
//   block and the cushion (the output fell behind) it records up to a few blocks at once, so the
//   backlog is worked off instead of growing until the ring must drop frames;
// - when the ring holds less than a block it records what there is and waits for the cushion
//   again; the device plays the block short, but the recording has no hole. The source delivered
//   later than the cushion covers (a sound server starved on a busy machine sends 100 ms at once
//   after a pause of as much), so the cushion doubles, up to a quarter of a second: what is
//   played through then stays whole through the next such pause, a little later.
// Only when the output stalls for longer than the ring holds do captured frames go (the ring
// counts them). What the device plays of a callback that recorded more than a block is the last
// block's output: the monitor skips, the recording does not.
#pragma once

#include <cstddef>

namespace kovra::standalone {

struct CaptureDraw {
  std::size_t cushion = 0;       // frames kept back beyond a block
  std::size_t most_cushion = 0;  // what the cushion grows to at most
  bool primed = false;           // false: waiting for a block and the cushion
};

// Blocks the callback records at most in one call while it works off a backlog.
inline constexpr std::size_t kMostCatchUpBlocks = 4;

// The cushion a capture starts with for an output at `sample_rate`: 50 ms, covering the late
// periods of a busy machine. Zero, negative and NaN rates give 0.
std::size_t capture_cushion(double sample_rate);

// A draw for a capture that starts now, at `sample_rate`: not primed, the starting cushion, room
// to grow to 250 ms.
CaptureDraw fresh_capture_draw(double sample_rate);

// Frames to record from a ring of `capacity` frames that holds `available`, for a device
// buffer of `frames` (at least 1): 0 while the cushion is being built, else up to
// kMostCatchUpBlocks * frames. A ring too small for a block and the cushion is drawn once full.
// A ring found holding less than a block after priming grows the cushion.
std::size_t plan_capture_draw(CaptureDraw& draw, std::size_t available, std::size_t capacity,
                              std::size_t frames);

}  // namespace kovra::standalone

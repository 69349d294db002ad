// One consistent reading of the recorder's shared state, taken once at the start of every
// editor frame and handed to every panel. It holds counted references, so a ring or spectral
// result that the audio thread or a job swaps out during the frame stays alive until it ends.
#pragma once

#include <cstdint>
#include <memory>

#include "src/dsp/recorder.hpp"

namespace quorvane {

struct FrameSnapshot {
  bool musical_valid = false;  // host tempo and time signature both usable for a grid
  double tempo_bpm = 0.0;
  std::uint8_t numerator = 0;
  std::uint8_t denominator = 0;
  bool audition_valid = false;
  std::uint64_t audition_position = 0;
  std::shared_ptr<RingStorage> ring;  // null before the recorder is prepared
  std::shared_ptr<MarkerRing> markers;
  std::shared_ptr<SpectralStore> spectral;
  std::uint64_t write_position = 0;
  std::uint64_t held_start = 0;  // oldest frame the ring still holds
  std::uint32_t sample_rate = 0;
  bool paused = false;

  std::uint64_t ring_capacity() const { return ring ? ring->capacity() : 0; }
};

// Tempo 20..999 BPM (finite), numerator 1..32, denominator a power of two up to 32.
bool musical_grid_valid(double tempo_bpm, std::uint8_t numerator, std::uint8_t denominator);

FrameSnapshot take_frame_snapshot(const RecorderShared& shared);

}  // namespace quorvane

/*
 * Builds the per-frame FrameSnapshot. It loads each shared recorder field once, then derives the
 * values that depend on several of them: the readable write position, whether an audition position
 * exists, the unpacked time signature, grid validity and the oldest held frame.
 */
#include "src/ui/frame_snapshot.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane {

// Each value must fall in a range a grid can use. A NaN or infinite tempo fails isfinite before
// the range checks, and a denominator of 0 or 3 fails the power-of-two list.
bool musical_grid_valid(double tempo_bpm, std::uint8_t numerator, std::uint8_t denominator) {
  const bool tempo_ok = std::isfinite(tempo_bpm) && tempo_bpm >= 20.0 && tempo_bpm <= 999.0;
  const bool numerator_ok = numerator >= 1 && numerator <= 32;
  const bool denominator_ok = denominator == 1 || denominator == 2 || denominator == 4 ||
                              denominator == 8 || denominator == 16 || denominator == 32;
  return tempo_ok && numerator_ok && denominator_ok;
}

FrameSnapshot take_frame_snapshot(const RecorderShared& shared) {
  FrameSnapshot snap;
  snap.ring = shared.ring.load();
  snap.spectral = shared.spectral.store.load();
  snap.write_position = shared.write_position.load(std::memory_order_acquire);
  // A ring a resize installed holds only what was copied into it until the audio thread takes
  // it over (a block later): the frame reads no further than that, never silence past it.
  if (snap.ring) snap.write_position = ring_readable_until(*snap.ring, snap.write_position);
  const std::int64_t audition = shared.audition_position.load(std::memory_order_acquire);
  // A negative audition position means the audio thread reports no playing position. It becomes 0
  // with audition_valid false.
  snap.audition_valid = audition >= 0;
  snap.audition_position = snap.audition_valid ? static_cast<std::uint64_t>(audition) : 0;
  snap.tempo_bpm = shared.tempo.load(std::memory_order_relaxed);
  snap.sample_rate = shared.sample_rate.load(std::memory_order_relaxed);
  const std::uint32_t signature = shared.time_signature.load(std::memory_order_relaxed);
  // The time signature is packed into one word: numerator in bits 8..15, denominator in bits 0..7.
  // For example, 0x0304 unpacks to 3/4.
  snap.numerator = static_cast<std::uint8_t>((signature >> 8) & 0xffU);
  snap.denominator = static_cast<std::uint8_t>(signature & 0xffU);
  snap.paused = shared.paused.load(std::memory_order_relaxed);
  snap.markers = shared.markers;
  snap.musical_valid = musical_grid_valid(snap.tempo_bpm, snap.numerator, snap.denominator);
  // The oldest held frame is write_position minus capacity, floored at 0 by the min. With capacity
  // 48000, write position 30000 gives 0 and write position 100000 gives 52000. With no ring the
  // capacity is 0, so held_start equals write_position and the held range is empty.
  snap.held_start = snap.write_position - std::min(snap.write_position, snap.ring_capacity());
  return snap;
}

}  // namespace quorvane

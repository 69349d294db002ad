// Follows the host transport from chunk to chunk: publishes a plausible tempo and time signature
// for the editor, and appends start, stop, beat and bar markers at absolute frame positions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kovra-core/src/events.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
#include "src/markers.hpp"

namespace quorvane {

// The audio thread's memory of the previous chunk's transport. Preparation resets it.
struct TransportTracker {
  bool was_playing = false;
  std::optional<double> last_beat_position;
  bool position_seen = false;  // sticky: the transport has been away from beat 0
  MarkerBatch batch;           // one chunk's markers, appended in position order

  // The grid's steps for the last tempo and rate, and the last time signature, seen: a chunk at
  // the same ones divides nothing (a NaN tempo never matches and is looked at every time).
  double steps_tempo = 0.0;
  double steps_rate = 0.0;
  std::optional<double> steps_beats_per_frame;
  std::uint8_t steps_numerator = 0;
  std::uint8_t steps_denominator = 0;
  double steps_beats_per_bar = 0.0;
  double steps_bars_per_beat = 0.0;
};

// Where the tracker publishes (the recorder's shared cells) and appends markers.
struct TransportOutputs {
  std::atomic<double>& tempo;                  // 0 when none or implausible
  std::atomic<std::uint32_t>& time_signature;  // numerator * 256 + denominator, 0 when none
  MarkerRing& markers;
};

// Highest number of beat (and, separately, bar) offsets examined in one chunk.
inline constexpr std::size_t kMaxGridOffsetsPerChunk = 1024;

// One chunk's tracking. `write_count` is the absolute position of the chunk's first frame and
// `sample_rate` the rate preparation set. Runs on the audio thread; never allocates or blocks.
void track_transport(TransportTracker& tracker, const TransportOutputs& out,
                     const kovra::TransportInfo& transport, std::uint64_t write_count,
                     double sample_rate, std::size_t frames, bool paused);

}  // namespace quorvane

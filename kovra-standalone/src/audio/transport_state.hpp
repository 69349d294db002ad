// The host's own transport: a fixed tempo, a play flag the window toggles, and the position the
// output callback advances while playing. Stopping keeps the position; playing again continues
// from it.
//
// The position is kept as a count of frames played, and everything else (beats, seconds) is
// derived from that count. Summing a rounded beat increment per block instead would drift: at
// 120 BPM and 48 kHz, 100 blocks of 480 frames would end short of 2 beats.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "kovra-core/src/events.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"

namespace kovra::standalone {

inline constexpr std::uint64_t kDefaultTempoMilli = 120000;

// Shared by the output callback, the window thread and the editor's transport callback. Each
// field is one atomic cell; no ordering between fields is needed. Only the output callback
// writes the position after start-up.
struct TransportState {
  std::atomic<std::uint64_t> tempo_milli{kDefaultTempoMilli};  // thousandths of a BPM
  std::atomic<std::uint64_t> position_frames{0};               // frames played so far
  std::uint64_t sample_rate = 0;                               // the output rate, fixed
  std::atomic<bool> playing{false};
};

// The tempo cell for --bpm (thousandths of a BPM, truncated and saturated; NaN and negatives
// give 0), or the default without it.
std::uint64_t tempo_milli_from_bpm(std::optional<double> bpm);

// Millionths of a beat at a frame position, exact up to the truncation of the last millionth;
// saturates instead of wrapping. 0 when the rate is 0.
std::uint64_t position_micro_at(std::uint64_t frames, std::uint64_t tempo_milli,
                                std::uint64_t sample_rate);

// The current position in millionths of a beat.
std::uint64_t position_micro(const TransportState& state);

// A transport record of the state as it is now: tempo, position in beats, seconds and frames
// (seconds and frames 0 when the tempo is not positive), 4/4, the play flag; the rest zero.
TransportInfo transport_snapshot(const TransportState& state);

// The record for a block that starts now, then advances the position by `frames` while playing
// (and only when the rate is known). For the output callback, the only writer of the position.
TransportInfo advance_transport(TransportState& state, std::uint64_t frames);

}  // namespace kovra::standalone

/*
 * Derives transport records and beat positions from the shared TransportState. Each call reads the
 * atomic cells once, each with relaxed ordering, into a Reading and computes everything from that
 * copy. advance_transport alone writes the position: it builds the record from the reading taken
 * before adding the block's frames. Beats come from the frame count through 128-bit arithmetic,
 * seconds from frames over the rate.
 */
#include "kovra-standalone/src/audio/transport_state.hpp"

#include <limits>

#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

// Everything a transport record needs, read once.
struct Reading {
  std::uint64_t tempo_milli = 0;
  std::uint64_t frames = 0;
  std::uint64_t sample_rate = 0;
  bool playing = false;
};

Reading read(const TransportState& state) {
  return {state.tempo_milli.load(std::memory_order_relaxed),
          state.position_frames.load(std::memory_order_relaxed), state.sample_rate,
          state.playing.load(std::memory_order_relaxed)};
}

TransportInfo record_of(const Reading& r) {
  TransportInfo info;
  // 120000 thousandths give 120.0 BPM.
  info.tempo = static_cast<double>(r.tempo_milli) / 1000.0;
  info.position_beats =
      static_cast<double>(position_micro_at(r.frames, r.tempo_milli, r.sample_rate)) / 1e6;
  // With tempo 0 or an unknown rate, seconds and samples keep the values TransportInfo starts
  // with.
  if (info.tempo > 0.0 && r.sample_rate != 0) {
    info.position_seconds = static_cast<double>(r.frames) / static_cast<double>(r.sample_rate);
    info.position_samples = saturate_cast<std::int64_t>(r.frames);
  }
  info.bar_start_beats = 0.0;
  info.loop_start_beats = 0.0;
  info.loop_end_beats = 0.0;
  info.time_sig_numerator = 4;
  info.time_sig_denominator = 4;
  info.playing = r.playing;
  info.recording = false;
  info.loop_active = false;
  return info;
}

}  // namespace

std::uint64_t tempo_milli_from_bpm(std::optional<double> bpm) {
  if (!bpm) return kDefaultTempoMilli;
  // Truncates toward the integer cell: 120.5 BPM gives 120500.
  return saturate_cast<std::uint64_t>(*bpm * 1000.0);
}

std::uint64_t position_micro_at(std::uint64_t frames, std::uint64_t tempo_milli,
                                std::uint64_t sample_rate) {
  // Avoids dividing by zero before the stream's rate is known.
  if (sample_rate == 0) return 0;
  // beats = frames / rate * (tempo_milli / 1000) / 60, so millionths of a beat are
  // frames * tempo_milli * 1000 / (60 * rate); 128 bits hold every intermediate product.
  __extension__ using Wide = unsigned __int128;
  const Wide micro =
      static_cast<Wide>(frames) * tempo_milli * 1000u / (static_cast<Wide>(sample_rate) * 60u);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Clamps to the largest 64-bit value instead of wrapping.
  return micro > kMax ? kMax : static_cast<std::uint64_t>(micro);
}

std::uint64_t position_micro(const TransportState& state) {
  const Reading r = read(state);
  return position_micro_at(r.frames, r.tempo_milli, r.sample_rate);
}

TransportInfo transport_snapshot(const TransportState& state) {
  return record_of(read(state));
}

TransportInfo advance_transport(TransportState& state, std::uint64_t frames) {
  const Reading r = read(state);
  if (r.playing && r.sample_rate != 0) {
    // A stopped transport, or one without a rate, keeps its position; saturating_add stops at the
    // maximum instead of wrapping to zero.
    state.position_frames.store(saturating_add(r.frames, frames), std::memory_order_relaxed);
  }
  // Uses the reading from before the store, so the record describes the block's start.
  return record_of(r);
}

}  // namespace kovra::standalone

#include "src/dsp/transport.hpp"

#include <cmath>

namespace quorvane {
namespace {

constexpr double kBeatEpsilon = 1e-9;

bool plausible_time_signature(std::uint8_t numerator, std::uint8_t denominator) {
  const bool denominator_ok = denominator == 1 || denominator == 2 || denominator == 4 ||
                              denominator == 8 || denominator == 16 || denominator == 32;
  return numerator >= 1 && numerator <= 32 && denominator_ok;
}

// Beats per frame at the transport's tempo, or nothing when no grid can be derived.
std::optional<double> beats_per_frame(double tempo, double sample_rate) {
  if (!std::isfinite(tempo) || tempo <= 0.0) return std::nullopt;
  if (!std::isfinite(sample_rate) || sample_rate <= 0.0) return std::nullopt;
  const double bpf = tempo / (sample_rate * 60.0);
  if (bpf == 0.0 || std::isinf(bpf)) return std::nullopt;
  return bpf;
}

// beats_per_frame for the tracker's last tempo and rate, computed again only when they change.
std::optional<double> cached_beats_per_frame(TransportTracker& tracker, double tempo,
                                             double sample_rate) {
  if (tempo != tracker.steps_tempo || sample_rate != tracker.steps_rate ||
      !tracker.steps_beats_per_frame) {
    tracker.steps_tempo = tempo;
    tracker.steps_rate = sample_rate;
    tracker.steps_beats_per_frame = beats_per_frame(tempo, sample_rate);
  }
  return tracker.steps_beats_per_frame;
}

// ceil(offset / step). The product with the reciprocal lies within a few units in the last place
// of the quotient, so while it is below 2^30 and more than 1e-6 away from every whole number it
// has the quotient's ceiling; only near a whole number (or a huge or non-finite quotient) is the
// division made. The result equals ceil(offset / step) (a -0.0 may come back as +0.0, which
// places the same grid lines).
double ceil_of_quotient(double offset, double step, double reciprocal) {
  const double approx = offset * reciprocal;
  if (std::fabs(approx) < 1073741824.0) {
    const double whole = std::floor(approx);
    const double fraction = approx - whole;
    if (fraction > 1e-6 && fraction < 1.0 - 1e-6) return whole + 1.0;
  }
  return std::ceil(offset / step);
}

// Walks grid lines first, first + step, ... that fall inside the chunk and hands each frame
// offset to `emit`. An offset is rounded with halves up, floor(x + 0.5): a line exactly half a
// frame before the chunk's first frame then belongs to that frame, and the previous chunk, for
// which the same line lies half a frame past its last frame, leaves it out. (Halves away from
// zero would send -0.5 to -1 and lose the line in both chunks.) Negative offsets are skipped
// uncounted; at most kMaxGridOffsetsPerChunk are counted; the walk ends when the step no longer
// moves it.
template <typename Emit>
void walk_grid(double first, double step, double pos, double bpf, std::size_t frames, Emit&& emit) {
  // Most chunks hold no line at all: a line more than a frame past the chunk's end is known to
  // round past it without the division (the margin dwarfs any rounding of the product).
  if (first - pos > (static_cast<double>(frames) + 1.0) * bpf) return;
  std::size_t counted = 0;
  for (double line = first; counted < kMaxGridOffsetsPerChunk;) {
    const double off = std::floor((line - pos) / bpf + 0.5);
    if (!std::isfinite(off) || off >= static_cast<double>(frames)) return;
    if (off >= 0.0) {
      ++counted;
      emit(static_cast<std::uint64_t>(off));
    }
    const double next = line + step;
    if (next == line) return;
    line = next;
  }
}

// Beats and bars that fall inside the chunk, into the tracker's batch.
void derive_grid(TransportTracker& tracker, const kovra::TransportInfo& transport,
                 std::uint64_t write_count, double sample_rate, std::size_t frames,
                 bool just_started) {
  const double tempo = transport.tempo;
  const double pos = transport.position_beats;
  const bool pos_finite = std::isfinite(pos);
  const auto bpf = cached_beats_per_frame(tracker, tempo, sample_rate);
  if (tracker.position_seen && pos_finite && bpf) {
    std::optional<std::uint64_t> last_beat;
    walk_grid(std::ceil(pos - 0.5 * *bpf), 1.0, pos, *bpf, frames, [&](std::uint64_t off) {
      const std::uint64_t position = write_count + off;
      if (last_beat == position || (just_started && off == 0)) return;
      tracker.batch.add(position, MarkerKind::Beat);
      last_beat = position;
    });
  }

  const double bar_start = transport.bar_start_beats;
  const bool bars_known =
      pos_finite && std::isfinite(bar_start) &&
      (tracker.position_seen || (just_started && std::fabs(pos - bar_start) <= kBeatEpsilon));
  const std::uint8_t numerator = transport.time_sig_numerator;
  const std::uint8_t denominator = transport.time_sig_denominator;
  if (bars_known && bpf && numerator != 0 && denominator != 0) {
    if (numerator != tracker.steps_numerator || denominator != tracker.steps_denominator) {
      tracker.steps_numerator = numerator;
      tracker.steps_denominator = denominator;
      tracker.steps_beats_per_bar = static_cast<double>(numerator) * 4.0 / denominator;
      tracker.steps_bars_per_beat = 1.0 / tracker.steps_beats_per_bar;
    }
    const double beats_per_bar = tracker.steps_beats_per_bar;
    const double first =
        ceil_of_quotient(pos - 0.5 * *bpf - bar_start, beats_per_bar, tracker.steps_bars_per_beat) *
            beats_per_bar +
        bar_start;
    walk_grid(first, beats_per_bar, pos, *bpf, frames,
              [&](std::uint64_t off) { tracker.batch.add(write_count + off, MarkerKind::Bar); });
  }
}

// Tempo and time signature for the editor; both go to zero when the host's are implausible.
void publish_tempo(const TransportOutputs& out, const kovra::TransportInfo& transport) {
  const double tempo = transport.tempo;
  if (std::isfinite(tempo) && tempo >= 20.0 && tempo <= 999.0 &&
      plausible_time_signature(transport.time_sig_numerator, transport.time_sig_denominator)) {
    out.time_signature.store(static_cast<std::uint32_t>(transport.time_sig_numerator) * 256u +
                                 transport.time_sig_denominator,
                             std::memory_order_relaxed);
    out.tempo.store(tempo, std::memory_order_relaxed);
  } else {
    out.time_signature.store(0, std::memory_order_relaxed);
    out.tempo.store(0.0, std::memory_order_relaxed);
  }
}

// How the host's transport moved since the last chunk.
struct TransportChange {
  bool stopped = false;
  bool moved = false;
  bool jumped_back = false;
  bool just_started = false;
};

// Compares the transport with the last chunk's and remembers it for the next.
TransportChange note_transport_change(TransportTracker& tracker,
                                      const kovra::TransportInfo& transport) {
  const double pos = transport.position_beats;
  const bool pos_finite = std::isfinite(pos);
  const bool playing = transport.playing;
  TransportChange change;
  change.stopped = tracker.was_playing && !playing;
  if (pos_finite && tracker.last_beat_position) {
    const double prev = *tracker.last_beat_position;
    change.moved = std::fabs(pos - prev) > kBeatEpsilon;
    change.jumped_back = playing && tracker.was_playing && pos < prev - kBeatEpsilon;
  }
  if (pos_finite && (std::fabs(pos) > kBeatEpsilon || change.moved)) tracker.position_seen = true;
  change.just_started = playing && !tracker.was_playing;
  tracker.was_playing = playing;
  tracker.last_beat_position = pos_finite ? std::optional<double>(pos) : std::nullopt;
  return change;
}

}  // namespace

void track_transport(TransportTracker& tracker, const TransportOutputs& out,
                     const kovra::TransportInfo& transport, std::uint64_t write_count,
                     double sample_rate, std::size_t frames, bool paused) {
  publish_tempo(out, transport);
  const TransportChange change = note_transport_change(tracker, transport);

  // A stop marker, whatever "Record Pause" says.
  MarkerBatch& batch = tracker.batch;
  if (change.stopped || change.jumped_back) batch.add(write_count, MarkerKind::TransportStop);

  // Start, beat and bar markers, appended with the stop marker in position order.
  if (!paused && frames > 0 && transport.playing &&
      (change.just_started || change.moved || transport.loop_active)) {
    if (change.just_started) batch.add(write_count, MarkerKind::TransportStart);
    derive_grid(tracker, transport, write_count, sample_rate, frames, change.just_started);
  }
  batch.append_to(out.markers);
}

}  // namespace quorvane

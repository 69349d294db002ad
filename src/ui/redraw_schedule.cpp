#include "src/ui/redraw_schedule.hpp"

#include <algorithm>
#include <cmath>

#include "platform/numeric.hpp"
#include "src/ui/rulers.hpp"

namespace quorvane {

namespace {

// The first whole frame at or after the (fractional) position `frame`.
std::uint64_t frame_at_or_after(double frame) {
  return kovra::saturate_cast<std::uint64_t>(std::ceil(std::max(frame, 0.0)));
}

bool outside(const ColumnPair& drawn, const ColumnPair& fresh) {
  if (!pair_is_finite(fresh)) return false;  // nothing new in this channel
  if (!pair_is_finite(drawn)) return true;   // the column was empty, now it holds audio
  return fresh.min < drawn.min || fresh.max > drawn.max;
}

}  // namespace

std::uint64_t overview_due_position(std::uint64_t write_position, double frames_per_point,
                                    float pixels_per_point, std::uint32_t sample_rate) {
  std::uint64_t due = kNeverDue;
  const double ppp = pixels_per_point > 0.0f ? static_cast<double>(pixels_per_point) : 1.0;
  if (frames_per_point > 0.0 && std::isfinite(frames_per_point)) {
    const std::uint64_t pixel =
        std::max<std::uint64_t>(1, frame_at_or_after(frames_per_point / ppp));
    due = write_position + std::min(pixel, kNeverDue - write_position);
  }
  if (sample_rate == 0) return due;
  const auto step = ruler_step_seconds(sample_rate, frames_per_point);
  if (!step) return due;
  const auto rate = static_cast<double>(sample_rate);
  // Ticks sit on whole multiples of the step, which the label's precision divides, so every
  // label turns over together: when the write position in label units crosses a half.
  const auto unit = static_cast<double>(elapsed_label_unit(*step));
  const double units = static_cast<double>(write_position) * unit / rate;
  const double next_half = std::floor(units + 0.5) + 0.5;
  due = std::min(due, frame_at_or_after(next_half * rate / unit));
  // The newest tick reads "now" for a moment, and the next one arrives with the write position.
  const double tick = *step * rate;
  const double newest = std::floor(static_cast<double>(write_position) / tick) * tick;
  const std::uint64_t now_ends = frame_at_or_after(newest + kNowLabelSeconds * rate);
  if (now_ends > write_position) due = std::min(due, now_ends);
  due = std::min(due, frame_at_or_after(newest + tick));
  return std::max(due, write_position + 1);
}

RecorderFace face_of(const FrameSnapshot& snap, bool coloured, std::string level_text,
                     std::string notice_text, std::uint64_t resize_failures) {
  RecorderFace face;
  face.audition = snap.audition_valid ? snap.audition_position : kNeverDue;
  face.paused = snap.paused;
  face.ring = snap.ring.get();
  face.ring_generation = snap.ring ? snap.ring->generation() : 0;
  face.sample_rate = snap.sample_rate;
  if (coloured && snap.spectral) {
    face.spectral = snap.spectral.get();
    face.spectral_newest = snap.spectral->newest_analysed.load(std::memory_order_acquire);
  }
  if (snap.markers) {
    face.marker_count = snap.markers->count();
    face.marker_epoch = snap.markers->epoch();
  }
  face.musical_valid = snap.musical_valid;
  if (snap.musical_valid) face.tempo_bpm = snap.tempo_bpm;
  face.numerator = snap.numerator;
  face.denominator = snap.denominator;
  face.level_text = std::move(level_text);
  face.notice_text = std::move(notice_text);
  face.resize_failures = resize_failures;
  return face;
}

bool looks_different(const DrawnFrame& drawn, const RedrawLook& now) {
  if (!drawn.valid || !(now.face == drawn.face)) return true;
  if (now.write_position >= drawn.overview_due || now.held_start > drawn.selection_start) {
    return true;
  }
  const std::size_t channels = std::min(drawn.edge.size(), now.new_peaks.size());
  for (std::size_t c = 0; c < channels; ++c) {
    if (outside(drawn.edge[c], now.new_peaks[c])) return true;
  }
  return false;
}

double seconds_until_due(std::uint64_t write_position, std::uint64_t due, std::uint32_t sample_rate,
                         double ceiling) {
  if (due <= write_position) return 0.0;
  if (sample_rate == 0) return ceiling;
  const double seconds =
      static_cast<double>(due - write_position) / static_cast<double>(sample_rate);
  return std::min(seconds, ceiling);
}

}  // namespace quorvane

/*
 * Decides whether the editor must draw a new frame while nobody touches it, and how long it may
 * wait before looking again. overview_due_position and ruler_due_position turn the write position
 * into the later write position at which the scroll crosses a physical pixel or a ruler label
 * changes its text. face_of and overview_picture capture what a frame shows, and picture_change
 * and looks_different compare a fresh look against the DrawnFrame kept from the last frame.
 * seconds_until_due turns a due position into a wait, capped by the check interval.
 */
#include "src/ui/redraw_schedule.hpp"

#include <algorithm>
#include <cmath>

#include "platform/numeric.hpp"
#include "src/ui/widgets/rulers.hpp"
#include "src/ui/widgets/waveform_paint.hpp"

namespace quorvane {

namespace {

// The first whole frame at or after the (fractional) position `frame`.
std::uint64_t frame_at_or_after(double frame) {
  // Negative positions clamp to frame 0 and the rounded-up value saturates, so a huge fraction
  // yields the largest uint64 instead of overflowing.
  return kovra::saturate_cast<std::uint64_t>(std::ceil(std::max(frame, 0.0)));
}

// True when fresh audio in one channel would draw past the extremes already drawn in the write
// position's column, so the picture changes before it scrolls.
bool outside(const ColumnPair& drawn, const ColumnPair& fresh) {
  if (!pair_is_finite(fresh)) return false;  // nothing new in this channel
  if (!pair_is_finite(drawn)) return true;   // the column was empty, now it holds audio
  return fresh.min < drawn.min || fresh.max > drawn.max;
}

}  // namespace

std::uint64_t overview_due_position(std::uint64_t write_position, double frames_per_point,
                                    float pixels_per_point, std::uint32_t sample_rate) {
  std::uint64_t due = kNeverDue;
  // A non-positive pixel scale is treated as one physical pixel per point.
  const double ppp = pixels_per_point > 0.0f ? static_cast<double>(pixels_per_point) : 1.0;
  if (frames_per_point > 0.0 && std::isfinite(frames_per_point)) {
    // Frames per physical pixel, rounded up and at least 1: at 480 frames per point and 2 pixels
    // per point, one pixel of scroll is 240 frames.
    const std::uint64_t pixel =
        std::max<std::uint64_t>(1, frame_at_or_after(frames_per_point / ppp));
    // Adding at most kNeverDue - write_position keeps the sum from wrapping; it saturates at
    // kNeverDue.
    due = write_position + std::min(pixel, kNeverDue - write_position);
  }
  // A ruler label changing before the next pixel of scroll makes the frame due earlier.
  return std::min(due, ruler_due_position(write_position, frames_per_point, sample_rate));
}

std::uint64_t ruler_due_position(std::uint64_t write_position, double frames_per_point,
                                 std::uint32_t sample_rate) {
  std::uint64_t due = kNeverDue;
  // Without a sample rate or a ruler step no label changes, so nothing is due.
  if (sample_rate == 0) return due;
  const auto step = ruler_step_seconds(sample_rate, frames_per_point);
  if (!step) return due;
  const auto rate = static_cast<double>(sample_rate);
  // Ticks sit on whole multiples of the step, which the label's precision divides, so every
  // label turns over together: when the write position in label units crosses a half.
  const auto unit = static_cast<double>(elapsed_label_unit(*step));
  // Labels round, so they turn over at half units: with unit 1 at 48000 Hz, write position 60000
  // is 1.25 units, the next half is 1.5, due at frame 72000.
  const double units = static_cast<double>(write_position) * unit / rate;
  const double next_half = std::floor(units + 0.5) + 0.5;
  due = std::min(due, frame_at_or_after(next_half * rate / unit));
  // The newest tick reads "now" for a moment, and the next one arrives with the write position.
  const double tick = *step * rate;
  // The last tick at or before the write position; its "now" label lasts kNowLabelSeconds past it
  // and counts only while still ahead.
  const double newest = std::floor(static_cast<double>(write_position) / tick) * tick;
  const std::uint64_t now_ends = frame_at_or_after(newest + kNowLabelSeconds * rate);
  if (now_ends > write_position) due = std::min(due, now_ends);
  // The following tick appears once the write position reaches it.
  due = std::min(due, frame_at_or_after(newest + tick));
  // At least one frame ahead, so a due position never equals the write position it was computed
  // from and count as due at once.
  return std::max(due, write_position + 1);
}

// Copies only what a frame draws; the ring and spectral store are kept as pointers compared by
// identity, with their generation and newest analysed position standing for their contents.
RecorderFace face_of(const FrameSnapshot& snap, bool coloured, std::string level_text,
                     std::string notice_text, std::uint64_t resize_failures) {
  RecorderFace face;
  // kNeverDue marks no audition playing, so it compares equal across frames while none plays.
  face.audition = snap.audition_valid ? snap.audition_position : kNeverDue;
  face.paused = snap.paused;
  face.ring = snap.ring.get();
  face.ring_generation = snap.ring ? snap.ring->generation() : 0;
  face.sample_rate = snap.sample_rate;
  // Without colouring the spectral fields stay null and 0, so spectral progress never makes the
  // face differ.
  if (coloured && snap.spectral) {
    face.spectral = snap.spectral.get();
    // Read with acquire ordering, as an atomic counter.
    face.spectral_newest = snap.spectral->newest_analysed.load(std::memory_order_acquire);
  }
  if (snap.markers) {
    face.marker_count = snap.markers->count();
    face.marker_epoch = snap.markers->epoch();
  }
  face.musical_valid = snap.musical_valid;
  // Tempo stays 0 unless valid, so a stale tempo does not make two faces differ.
  if (snap.musical_valid) face.tempo_bpm = snap.tempo_bpm;
  face.numerator = snap.numerator;
  face.denominator = snap.denominator;
  face.level_text = std::move(level_text);
  face.notice_text = std::move(notice_text);
  face.resize_failures = resize_failures;
  return face;
}

// Fills `picture` in place, so its rows vector keeps its storage from call to call.
void overview_picture(OverviewPicture& picture, const RingWaveformCache& cache,
                      const WaveformView& view, float pixels_per_point, std::uint32_t sample_rate,
                      std::optional<std::pair<std::uint64_t, std::uint64_t>> selection,
                      std::uint64_t fresh_since) {
  const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
  // Pixel row r is covered when its centre, r + 0.5, lies in [top, bottom).
  const auto row = [ppp](float y) {
    // The first pixel row whose centre lies at or below y: at 2 pixels per point, y = 10.3 gives
    // ceil(20.1) = 21.
    return kovra::saturate_cast<std::int32_t>(std::ceil(y * ppp - 0.5f));
  };
  // The columns paint_columns draws: those reaching into [left, right].
  std::size_t first = 0;
  // Column i is centred on first_x + i; skip columns whose right edge lies left of view.left.
  while (first < cache.column_count &&
         cache.first_x + static_cast<float>(first) + 0.5f < view.left) {
    ++first;
  }
  std::size_t end = first;
  // Stop at the first column whose left edge passes view.right.
  while (end < cache.column_count && cache.first_x + static_cast<float>(end) - 0.5f <= view.right) {
    ++end;
  }
  const WaveformLanes lanes = waveform_lanes(rect_of(view), cache.channels);
  picture.columns = end - first;
  // fresh_since in points from the view's start: start 1000, 100 frames per point, fresh_since
  // 3000 gives 20; clamped into the visible columns, then made relative to `first`.
  const double fresh =
      (static_cast<double>(fresh_since) - std::floor(std::max(view.start_frame, 0.0))) /
      view.frames_per_point;
  picture.fresh_from =
      std::clamp(kovra::saturate_cast<std::size_t>(std::floor(std::max(fresh, 0.0))), first, end) -
      first;
  picture.rows.resize(cache.channels * picture.columns);
  for (std::size_t c = 0; c < cache.channels; ++c) {
    for (std::size_t i = first; i < end; ++i) {
      const ColumnPair& pair = cache.columns[c * cache.column_count + i];
      PixelRows rows;
      // Non-finite pairs keep PixelRows{} (both 0), the value for a column not drawn.
      if (pair_is_finite(pair)) {
        const ColumnSpan span = column_span(pair, lanes, c);
        rows = {row(span.top), row(span.bottom)};
      }
      picture.rows[c * picture.columns + (i - first)] = rows;
    }
  }
  // An edge is drawn where it lies, or cut off at the waveform's sides.
  const auto column = [&](std::uint64_t frame) {
    const double x = static_cast<double>(view.left) +
                     (static_cast<double>(frame) - view.start_frame) / view.frames_per_point;
    // Clamping to one point beyond either side makes an edge far off screen stay on the same pixel
    // as the view moves, so it does not count as moved.
    const double kept =
        std::clamp(x, static_cast<double>(view.left) - 1.0, static_cast<double>(view.right) + 1.0);
    return kovra::saturate_cast<std::int64_t>(std::floor(kept * static_cast<double>(ppp)));
  };
  picture.selected = selection.has_value();
  picture.selection_left = selection ? column(selection->first) : 0;
  picture.selection_right = selection ? column(selection->second) : 0;
  // No ruler step without a sample rate.
  picture.ruler_step =
      sample_rate != 0 ? ruler_step_seconds(sample_rate, view.frames_per_point) : std::nullopt;
}

PictureChange picture_change(const OverviewPicture& drawn, const OverviewPicture& now) {
  // A different column count, ruler step or presence of a selection can never be a mere move.
  if (drawn.columns != now.columns || drawn.rows.size() != now.rows.size() ||
      drawn.ruler_step != now.ruler_step || drawn.selected != now.selected) {
    return PictureChange::Other;
  }
  PictureChange change =
      drawn.selection_left != now.selection_left || drawn.selection_right != now.selection_right
          ? PictureChange::Moved
          : PictureChange::None;
  // k % now.columns is the column within its lane; with zero columns rows is empty and the loop
  // never divides.
  for (std::size_t k = 0; k < now.rows.size(); ++k) {
    const PixelRows& was = drawn.rows[k];
    const PixelRows& is = now.rows[k];
    if (was == is) continue;
    // Fresh audio reaching past what its column showed is louder, as a full overview's newest
    // column shows at once; quieter fresh audio waits like moved audio.
    const bool within = is == PixelRows{} ||
                        (!(was == PixelRows{}) && is.top >= was.top && is.bottom <= was.bottom);
    // Only fresh columns can force Other; older columns differing only moved with the scale.
    if (k % now.columns >= now.fresh_from && !within) return PictureChange::Other;
    change = PictureChange::Moved;
  }
  return change;
}

bool looks_different(const DrawnFrame& drawn, const RedrawLook& now) {
  // A missing frame or any change in the face, from level text to marker count, always differs.
  if (!drawn.valid || !(now.face == drawn.face)) return true;
  // Due when the scroll or a ruler label is due, or when the held range's start has passed the
  // selection's first frame.
  if (now.write_position >= drawn.overview_due || now.held_start > drawn.selection_start) {
    return true;
  }
  if (drawn.growing && now.growing_picture != nullptr) {
    const PictureChange change = picture_change(drawn.growing->picture, *now.growing_picture);
    if (change == PictureChange::Other ||
        (change == PictureChange::Moved && now.write_position >= drawn.growing->moved_due)) {
      return true;
    }
  }
  // Only channels present in both vectors are checked; an empty edge checks none.
  const std::size_t channels = std::min(drawn.edge.size(), now.new_peaks.size());
  for (std::size_t c = 0; c < channels; ++c) {
    if (outside(drawn.edge[c], now.new_peaks[c])) return true;
  }
  return false;
}

double seconds_until_due(std::uint64_t write_position, std::uint64_t due, std::uint32_t sample_rate,
                         double ceiling) {
  // Already due: no wait. Without a sample rate the position cannot be timed, so the full ceiling.
  if (due <= write_position) return 0.0;
  if (sample_rate == 0) return ceiling;
  // Example: due 4800 frames ahead at 48000 Hz is 0.1 s, cut to a ceiling of 0.033.
  const double seconds =
      static_cast<double>(due - write_position) / static_cast<double>(sample_rate);
  return std::min(seconds, ceiling);
}

}  // namespace quorvane

/*
 * Normalizes a range to a peak level in dBFS or to an integrated loudness measured with
 * libebur128. plan_normalization does every check and measurement while only reading the clip, and
 * yields a factor, the range and a report. apply_normalization then scales samples, optionally
 * hard-clipping, and normalize_range runs the two in turn. Because planning only reads, it can
 * report progress or fail without leaving a partly scaled clip.
 */
#include "src/dsp/normalize.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quorvane {

namespace {

struct MeterDeleter {
  // The library's destroy call takes a pointer to the pointer, so the deleter passes the address
  // of its own copy.
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

NormalizeReport with_status(NormalizeStatus status) {
  NormalizeReport report;
  report.status = status;
  return report;
}

}  // namespace

LoudnessOutcome measure_integrated_loudness(const float* samples, std::size_t sample_count,
                                            std::size_t channels, std::uint32_t sample_rate,
                                            const ProgressSpan& progress) {
  // The meter knows no channel layout beyond these two; checked here rather than trusting it.
  if ((channels != 1 && channels != 2) || sample_count % channels != 0) {
    return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
  }
  Meter meter(ebur128_init(static_cast<unsigned>(channels), sample_rate, EBUR128_MODE_I));
  if (!meter) return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
  if (channels == 1) {
    if (ebur128_set_channel(meter.get(), 0, EBUR128_CENTER) != EBUR128_SUCCESS) {
      return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
    }
  } else if (ebur128_set_channel(meter.get(), 0, EBUR128_LEFT) != EBUR128_SUCCESS ||
             ebur128_set_channel(meter.get(), 1, EBUR128_RIGHT) != EBUR128_SUCCESS) {
    return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
  }
  // Fed a second or so at a time: the meter's blocks run on across calls, so the result is that
  // of one call, and the progress can be told between them.
  const std::size_t frames = sample_count / channels;
  // One second of frames goes in per call; the max with 1 keeps a zero sample rate from stalling
  // the loop with a zero step.
  const std::size_t step = std::max<std::size_t>(sample_rate, 1);
  for (std::size_t first = 0; first < frames; first += step) {
    // A false return from progress stops the measurement and reports Failed.
    if (!progress.report(first, frames)) return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
    const std::size_t n = std::min(step, frames - first);
    if (ebur128_add_frames_float(meter.get(), samples + first * channels, n) != EBUR128_SUCCESS) {
      return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
    }
  }
  double loudness = 0.0;
  if (ebur128_loudness_global(meter.get(), &loudness) != EBUR128_SUCCESS) {
    return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
  }
  const auto lufs = static_cast<float>(loudness);
  // A loudness that is not finite counts as silence rather than as a failure.
  if (!std::isfinite(lufs)) return LoudnessOutcome{LoudnessStatus::Silent, 0.0f};
  return LoudnessOutcome{LoudnessStatus::Measured, lufs};
}

NormalizePlan plan_normalization(const ClipBuffer& clip, std::optional<FrameRange> selection,
                                 NormalizeBy by, PastFullScale past_full_scale, float target,
                                 const ProgressSpan& progress) {
  const bool clip_pcm = past_full_scale == PastFullScale::HardClip;
  NormalizePlan plan;
  plan.clip_pcm = clip_pcm;
  const FrameRange range = resolve_edit_range(clip, selection);
  plan.range = range;
  if (range.start >= range.end) {
    plan.report = with_status(NormalizeStatus::EmptyRange);
    return plan;
  }
  // The bounds come from the sample count itself, not from a consistency check: range end times
  // channels must not overflow and must lie within the samples.
  const auto last = checked_mul(range.end, clip.channels);
  if (clip.channels == 0 || !last || *last > clip.samples.size() || !std::isfinite(target)) {
    plan.report = with_status(NormalizeStatus::Failed);
    return plan;
  }
  const float* first_sample = clip.samples.data() + range.start * clip.channels;
  const float* last_sample = clip.samples.data() + *last;

  float peak = 0.0f;
  for (const float* p = first_sample; p != last_sample; ++p) {
    if (!std::isfinite(*p)) {
      plan.report = with_status(NormalizeStatus::InvalidSamples);
      return plan;
    }
    peak = std::fmax(peak, std::fabs(*p));
  }
  // A peak at or below 1e-7 is reported as Silent before any factor is derived from it.
  if (peak <= 1e-7f) {
    plan.report = with_status(NormalizeStatus::Silent);
    return plan;
  }

  NormalizeReport report;
  float factor = 1.0f;
  if (by == NormalizeBy::Peak) {
    // Peak 0.5 (about -6.02 dBFS) with target -1 gives about 5.02 dB, a factor near 1.78, so the
    // peak lands at about 0.891.
    factor = std::pow(10.0f, (target - 20.0f * std::log10(peak)) / 20.0f);
    report.status = NormalizeStatus::PeakApplied;
  } else {
    // Rounded tenths of a second times four: 48000 Hz gives 4800 × 4 = 19200 frames, and 44100 Hz
    // gives 17640.
    const std::uint64_t min_frames = (std::uint64_t{clip.sample_rate} + 5) / 10 * 4;
    if (range.end - range.start < min_frames) {
      plan.report = with_status(NormalizeStatus::TooShort);
      return plan;
    }
    const LoudnessOutcome measured =
        measure_integrated_loudness(first_sample, *last - range.start * clip.channels,
                                    clip.channels, clip.sample_rate, progress);
    if (measured.status != LoudnessStatus::Measured) {
      plan.report =
          with_status(measured.status == LoudnessStatus::Silent ? NormalizeStatus::Silent
                                                                : NormalizeStatus::Failed);
      return plan;
    }
    const float gain_db = target - measured.lufs;
    factor = std::pow(10.0f, gain_db / 20.0f);
    // The reported peak is predicted from the measured peak and the factor, capped at 0 dBFS when
    // clipping; -140 is reported when the prediction is at or below 1e-7.
    float predicted = peak * factor;
    if (clip_pcm) predicted = std::fmin(predicted, 1.0f);
    // Only loudness mode fills the measured, target, gain and peak fields; the report of a peak
    // plan carries just its status.
    report.status = NormalizeStatus::LufsApplied;
    report.measured_lufs = measured.lufs;
    report.target = target;
    report.gain_db = gain_db;
    report.peak_dbfs = predicted <= 1e-7f ? -140.0f : 20.0f * std::log10(predicted);
  }
  // A factor that would carry the peak past the float range would write infinities into the
  // clip: refused like a factor that is not finite itself.
  if (!std::isfinite(factor) || !std::isfinite(peak * factor)) {
    plan.report = with_status(NormalizeStatus::InvalidSamples);
    return plan;
  }
  plan.report = report;
  plan.factor = factor;
  return plan;
}

// Scales every sample of the span as planned. The span's bounds are up to the caller, and no
// finiteness check is repeated.
void apply_normalization(const NormalizePlan& plan, std::span<float> samples) {
  for (float& x : samples) {
    const float y = x * plan.factor;
    x = plan.clip_pcm ? std::fmin(std::fmax(y, -1.0f), 1.0f) : y;
  }
}

NormalizeReport normalize_range(ClipBuffer& clip, std::optional<FrameRange> selection,
                                NormalizeBy by, PastFullScale past_full_scale, float target) {
  const NormalizePlan plan = plan_normalization(clip, selection, by, past_full_scale, target);
  // The clip stays as it is unless plan.applies() holds; a refused plan's report is returned
  // unchanged.
  if (plan.applies()) {
    apply_normalization(plan, std::span(clip.samples)
                                  .subspan(plan.range.start * clip.channels,
                                           (plan.range.end - plan.range.start) * clip.channels));
  }
  return plan.report;
}

}  // namespace quorvane

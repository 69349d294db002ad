#include "src/dsp/normalize.hpp"

#include <ebur128.h>

#include <cmath>
#include <memory>

namespace quorvane {

namespace {

struct MeterDeleter {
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
                                            std::size_t channels, std::uint32_t sample_rate) {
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
  const std::size_t frames = sample_count / channels;
  if (frames > 0 && ebur128_add_frames_float(meter.get(), samples, frames) != EBUR128_SUCCESS) {
    return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
  }
  double loudness = 0.0;
  if (ebur128_loudness_global(meter.get(), &loudness) != EBUR128_SUCCESS) {
    return LoudnessOutcome{LoudnessStatus::Failed, 0.0f};
  }
  const auto lufs = static_cast<float>(loudness);
  if (!std::isfinite(lufs)) return LoudnessOutcome{LoudnessStatus::Silent, 0.0f};
  return LoudnessOutcome{LoudnessStatus::Measured, lufs};
}

NormalizeReport normalize_range(ClipBuffer& clip, std::optional<FrameRange> selection, bool lufs,
                                bool clip_pcm, float target) {
  const FrameRange range = resolve_edit_range(clip, selection);
  if (range.start >= range.end) return with_status(NormalizeStatus::EmptyRange);
  const auto last = checked_mul(range.end, clip.channels);
  if (clip.channels == 0 || !last || *last > clip.samples.size() || !std::isfinite(target)) {
    return with_status(NormalizeStatus::Failed);
  }
  float* first_sample = clip.samples.data() + range.start * clip.channels;
  float* last_sample = clip.samples.data() + *last;

  float peak = 0.0f;
  for (const float* p = first_sample; p != last_sample; ++p) {
    if (!std::isfinite(*p)) return with_status(NormalizeStatus::InvalidSamples);
    peak = std::fmax(peak, std::fabs(*p));
  }
  if (peak <= 1e-7f) return with_status(NormalizeStatus::Silent);

  NormalizeReport report;
  float factor = 1.0f;
  if (!lufs) {
    factor = std::pow(10.0f, (target - 20.0f * std::log10(peak)) / 20.0f);
    report.status = NormalizeStatus::PeakApplied;
  } else {
    const std::uint64_t min_frames = (std::uint64_t{clip.sample_rate} + 5) / 10 * 4;
    if (range.end - range.start < min_frames) return with_status(NormalizeStatus::TooShort);
    const LoudnessOutcome measured = measure_integrated_loudness(
        first_sample, *last - range.start * clip.channels, clip.channels, clip.sample_rate);
    if (measured.status == LoudnessStatus::Silent) return with_status(NormalizeStatus::Silent);
    if (measured.status == LoudnessStatus::Failed) return with_status(NormalizeStatus::Failed);
    const float gain_db = target - measured.lufs;
    factor = std::pow(10.0f, gain_db / 20.0f);
    float predicted = peak * factor;
    if (clip_pcm) predicted = std::fmin(predicted, 1.0f);
    report.status = NormalizeStatus::LufsApplied;
    report.measured_lufs = measured.lufs;
    report.target = target;
    report.gain_db = gain_db;
    report.peak_dbfs = predicted <= 1e-7f ? -140.0f : 20.0f * std::log10(predicted);
  }
  // A factor that would carry the peak past the float range would write infinities into the
  // clip: refused like a factor that is not finite itself.
  if (!std::isfinite(factor) || !std::isfinite(peak * factor)) {
    return with_status(NormalizeStatus::InvalidSamples);
  }
  for (float* p = first_sample; p != last_sample; ++p) {
    const float y = *p * factor;
    *p = clip_pcm ? std::fmin(std::fmax(y, -1.0f), 1.0f) : y;
  }
  return report;
}

}  // namespace quorvane

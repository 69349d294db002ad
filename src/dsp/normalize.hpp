// Peak and integrated-loudness (EBU R 128) normalisation, with optional hard clipping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "src/clip_buffer.hpp"
#include "src/dsp/gain.hpp"
#include "src/progress.hpp"

namespace quorvane {

// What a normalisation brings to its target: the peak (dBFS) or the integrated loudness (LUFS).
enum class NormalizeBy : std::uint8_t { Peak, Loudness };

enum class NormalizeStatus : std::uint8_t {
  PeakApplied = 0,
  LufsApplied = 1,
  EmptyRange = 2,
  TooShort = 3,
  Silent = 4,
  InvalidSamples = 5,
  Failed = 6,
};

// The four values are meaningful only for LufsApplied.
struct NormalizeReport {
  NormalizeStatus status = NormalizeStatus::Failed;
  float measured_lufs = 0.0f;
  float target = 0.0f;
  float gain_db = 0.0f;
  float peak_dbfs = 0.0f;
};

enum class LoudnessStatus : std::uint8_t { Measured, Silent, Failed };

struct LoudnessOutcome {
  LoudnessStatus status = LoudnessStatus::Failed;
  float lufs = 0.0f;  // for Measured
};

// Integrated (gated) loudness of interleaved audio: mono counts as the centre channel, stereo as
// left and right; other channel counts fail. Audio that no block passes the gates of (silence,
// audio below -70 LUFS) is Silent.
// Reports its progress to `progress`; told to stop, it fails.
LoudnessOutcome measure_integrated_loudness(const float* samples, std::size_t sample_count,
                                            std::size_t channels, std::uint32_t sample_rate,
                                            const ProgressSpan& progress = {});

// What a normalisation does to the selection (or the whole clip): every check and the
// measurement, and the factor the range is scaled by when the report says it applies.
struct NormalizePlan {
  NormalizeReport report;
  FrameRange range;
  float factor = 1.0f;
  bool clip_pcm = false;
  bool applies() const {
    return report.status == NormalizeStatus::PeakApplied ||
           report.status == NormalizeStatus::LufsApplied;
  }
};

// Plans the normalisation of normalize_range without changing the clip, so it can run beside
// the editor on a clip nobody changes meanwhile.
NormalizePlan plan_normalization(const ClipBuffer& clip, std::optional<FrameRange> selection,
                                 NormalizeBy by, PastFullScale past_full_scale, float target,
                                 const ProgressSpan& progress = {});

// Scales the samples (the plan's range, interleaved) by the plan's factor, hard-clipped to full
// scale when the plan says so.
void apply_normalization(const NormalizePlan& plan, std::span<float> samples);

// Scales the selection (or the whole clip) so that its peak reaches `target` dBFS, or its
// integrated loudness `target` LUFS. Nothing changes unless the status says it was applied.
NormalizeReport normalize_range(ClipBuffer& clip, std::optional<FrameRange> selection,
                                NormalizeBy by, PastFullScale past_full_scale, float target);

}  // namespace quorvane

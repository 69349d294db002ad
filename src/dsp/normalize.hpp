// Peak and integrated-loudness (EBU R 128) normalisation, with optional hard clipping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "src/model.hpp"

namespace quorvane {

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
LoudnessOutcome measure_integrated_loudness(const float* samples, std::size_t sample_count,
                                            std::size_t channels, std::uint32_t sample_rate);

// Scales the selection (or the whole clip) so that its peak reaches `target` dBFS, or its
// integrated loudness `target` LUFS. Nothing changes unless the status says it was applied.
NormalizeReport normalize_range(ClipBuffer& clip, std::optional<FrameRange> selection, bool lufs,
                                bool clip_pcm, float target);

}  // namespace quorvane

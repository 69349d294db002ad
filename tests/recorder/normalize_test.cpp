// ctest-labels: unit asan
#include "src/dsp/normalize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace quorvane {
namespace {

// Builds an interleaved clip in which every channel of a frame holds the same sine sample.
// source_end is set to the frame count.
ClipBuffer tone(std::size_t frames, std::size_t channels, float amplitude,
                std::uint32_t sample_rate = 48000, double hz = 1000.0) {
  ClipBuffer clip;
  clip.channels = channels;
  clip.frames = frames;
  clip.sample_rate = sample_rate;
  clip.source_end = frames;
  clip.samples.reserve(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(f) / sample_rate;
    const auto value = static_cast<float>(static_cast<double>(amplitude) * std::sin(phase));
    for (std::size_t c = 0; c < channels; ++c) clip.samples.push_back(value);
  }
  return clip;
}

float peak_of(const ClipBuffer& clip) {
  float peak = 0.0f;
  for (float x : clip.samples) peak = std::fmax(peak, std::fabs(x));
  return peak;
}

// Compares raw bytes, so a clip holding NaN still equals an untouched copy of itself, which float
// == would deny. The empty check keeps memcmp away from the data pointers of empty vectors.
bool bit_identical(const ClipBuffer& a, const ClipBuffer& b) {
  return a.samples.size() == b.samples.size() &&
         (a.samples.empty() ||
          std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0);
}

// The reported gain is the target minus the measured loudness. Measuring the clip again after the
// change must land within 0.1 LU of -23, and peak_dbfs must match the peak the clip now has.
TEST(NormalizeRange, LoudnessNormalisationOfAStereoToneMeasuresTheTarget) {
  ClipBuffer clip = tone(48000 * 5, 2, 0.1f);
  const NormalizeReport report =
      normalize_range(clip, std::nullopt, NormalizeBy::Loudness, PastFullScale::Keep, -23.0f);
  ASSERT_EQ(report.status, NormalizeStatus::LufsApplied);
  EXPECT_EQ(report.target, -23.0f);
  EXPECT_NEAR(report.gain_db, -23.0f - report.measured_lufs, 1e-4f);
  EXPECT_NEAR(report.peak_dbfs, 20.0f * std::log10(peak_of(clip)), 0.01f);

  const LoudnessOutcome after = measure_integrated_loudness(
      clip.samples.data(), clip.samples.size(), clip.channels, clip.sample_rate);
  ASSERT_EQ(after.status, LoudnessStatus::Measured);
  EXPECT_NEAR(after.lufs, -23.0f, 0.1f);
}

TEST(NormalizeRange, MonoIsMeasuredAsTheCentreChannel) {
  ClipBuffer clip = tone(44100 * 3, 1, 0.5f, 44100);
  ASSERT_EQ(normalize_range(clip, std::nullopt, NormalizeBy::Loudness, PastFullScale::Keep, -16.0f)
                .status,
            NormalizeStatus::LufsApplied);
  const LoudnessOutcome after =
      measure_integrated_loudness(clip.samples.data(), clip.samples.size(), 1, 44100);
  ASSERT_EQ(after.status, LoudnessStatus::Measured);
  EXPECT_NEAR(after.lufs, -16.0f, 0.1f);
}

// Frames [100, 4000) of a stereo clip are interleaved samples 200 to 7999. Samples 199 and 8000,
// just outside the selection, must keep their old values.
TEST(NormalizeRange, PeakNormalisationHitsItsTargetOnTheSelectionOnly) {
  ClipBuffer clip = tone(4800, 2, 0.25f);
  const ClipBuffer original = clip;
  const NormalizeReport report =
      normalize_range(clip, FrameRange{100, 4000}, NormalizeBy::Peak, PastFullScale::Keep, -1.0f);
  ASSERT_EQ(report.status, NormalizeStatus::PeakApplied);
  float peak = 0.0f;
  for (std::size_t i = 200; i < 8000; ++i) peak = std::fmax(peak, std::fabs(clip.samples[i]));
  EXPECT_NEAR(20.0f * std::log10(peak), -1.0f, 1e-4f);
  EXPECT_EQ(clip.samples[199], original.samples[199]);
  EXPECT_EQ(clip.samples[8000], original.samples[8000]);
}

// Raising a 0.5 tone to +3 LUFS drives it past full scale. HardClip limits the samples to 1.0, so
// the reported peak is 0 dBFS.
TEST(NormalizeRange, ClippedLoudnessRaiseReportsAFullScalePeak) {
  ClipBuffer clip = tone(48000, 2, 0.5f);
  const NormalizeReport report =
      normalize_range(clip, std::nullopt, NormalizeBy::Loudness, PastFullScale::HardClip, 3.0f);
  ASSERT_EQ(report.status, NormalizeStatus::LufsApplied);
  EXPECT_EQ(report.peak_dbfs, 0.0f);
  EXPECT_EQ(peak_of(clip), 1.0f);
}

// Each case normalizes a copy, and every refusal must leave that copy byte for byte as it was. At
// 48 kHz, 19152 frames are 399 ms, and a +1000 dB peak target asks for a factor far past the float
// range.
TEST(NormalizeRange, RefusalsLeaveTheClipUnchanged) {
  const float inf = std::numeric_limits<float>::infinity();
  ClipBuffer with_inf = tone(48000, 2, 0.5f);
  with_inf.samples[777] = inf;
  ClipBuffer with_nan = tone(48000, 1, 0.5f);
  with_nan.samples[5] = std::nanf("");
  ClipBuffer inconsistent = tone(48000, 1, 0.5f);
  inconsistent.frames += 1;
  struct Case {
    const char* name;
    ClipBuffer clip;
    std::optional<FrameRange> selection;
    NormalizeBy by;
    float target;
    NormalizeStatus status;
  };
  const Case cases[] = {
      {"infinite sample, peak", with_inf, std::nullopt, NormalizeBy::Peak, -1.0f,
       NormalizeStatus::InvalidSamples},
      {"infinite sample, lufs", with_inf, std::nullopt, NormalizeBy::Loudness, -23.0f,
       NormalizeStatus::InvalidSamples},
      {"NaN sample", with_nan, std::nullopt, NormalizeBy::Loudness, -23.0f,
       NormalizeStatus::InvalidSamples},
      {"zeros, peak", tone(48000, 2, 0.0f), std::nullopt, NormalizeBy::Peak, -1.0f,
       NormalizeStatus::Silent},
      {"zeros, lufs", tone(48000, 2, 0.0f), std::nullopt, NormalizeBy::Loudness, -23.0f,
       NormalizeStatus::Silent},
      {"below the absolute gate", tone(48000, 2, 1e-5f), std::nullopt, NormalizeBy::Loudness,
       -23.0f, NormalizeStatus::Silent},
      {"399 ms", tone(19152, 2, 0.5f), std::nullopt, NormalizeBy::Loudness, -23.0f,
       NormalizeStatus::TooShort},
      {"three channels", tone(48000, 3, 0.5f), std::nullopt, NormalizeBy::Loudness, -23.0f,
       NormalizeStatus::Failed},
      {"empty selection", tone(100, 1, 0.5f), FrameRange{100, 200}, NormalizeBy::Peak, -1.0f,
       NormalizeStatus::EmptyRange},
      {"NaN target", tone(100, 1, 0.5f), std::nullopt, NormalizeBy::Peak, std::nanf(""),
       NormalizeStatus::Failed},
      {"range past the samples", inconsistent, std::nullopt, NormalizeBy::Peak, -1.0f,
       NormalizeStatus::Failed},
      {"factor past the float range", tone(100, 1, 0.5f), std::nullopt, NormalizeBy::Peak, 1000.0f,
       NormalizeStatus::InvalidSamples},
      {"zero channels", ClipBuffer{{}, 0, 10, 0, 10, 48000}, std::nullopt, NormalizeBy::Peak, -1.0f,
       NormalizeStatus::Failed},
  };
  for (const Case& c : cases) {
    ClipBuffer clip = c.clip;
    EXPECT_EQ(normalize_range(clip, c.selection, c.by, PastFullScale::Keep, c.target).status,
              c.status)
        << c.name;
    EXPECT_TRUE(bit_identical(clip, c.clip)) << c.name;
  }
  // 400 ms is just enough.
  ClipBuffer enough = tone(19200, 2, 0.5f);
  // 19200 frames at 48 kHz are exactly 400 ms, the shortest length that still gets measured.
  EXPECT_EQ(
      normalize_range(enough, std::nullopt, NormalizeBy::Loudness, PastFullScale::Keep, -23.0f)
          .status,
      NormalizeStatus::LufsApplied);
}

}  // namespace
}  // namespace quorvane

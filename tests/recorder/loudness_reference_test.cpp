// ctest-labels: unit
// Integrated loudness held against signals of published loudness rather than against our own
// meter: the test signals of EBU Tech 3341 (the minimum requirements of an EBU Mode meter) whose
// expected integrated loudness the document gives, generated here from their descriptions. A
// fault that the meter and the normalisation share (a wrong channel weight, a gate, the sample
// rate) moves both together, so normalising and measuring again would still read the target;
// measured against these values it shows.
//
// Left out: the 5-channel case (the meter takes mono and stereo only) and the cases of
// programme material (published as files, not descriptions).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "src/dsp/normalize.hpp"

namespace quorvane {
namespace {

// A stretch of a 1 kHz sine, in phase on both channels, at a peak level per channel.
struct ToneSegment {
  double dbfs;
  double seconds;
};

struct ReferenceCase {
  const char* name;
  std::vector<ToneSegment> segments;
  double expected_lufs;
  double tolerance;
  std::uint32_t sample_rate = 48000;
};

// Tech 3341, test cases 1 to 5 (the published signals are at 48 kHz; case 1 also runs at
// 44.1 kHz, where the same signal has the same loudness).
const ReferenceCase kCases[] = {
    {"Case1", {{-23.0, 20.0}}, -23.0, 0.1},
    {"Case1At44100", {{-23.0, 20.0}}, -23.0, 0.1, 44100},
    {"Case2", {{-33.0, 20.0}}, -33.0, 0.1},
    // The quieter stretches fall below the relative gate.
    {"Case3", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0, 0.1},
    // The outer stretches also fall below the absolute gate of -70 LUFS.
    {"Case4",
     {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}},
     -23.0,
     0.1},
    // Nothing is gated: the stretches' powers average to -23 LUFS.
    {"Case5", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0, 0.1},
};

// Failure messages name the case.
void PrintTo(const ReferenceCase& c, std::ostream* out) {
  *out << c.name;
}

ClipBuffer stereo_tone(const ReferenceCase& c) {
  // One period of the sine: 1 kHz repeats every rate / gcd(rate, 1000) frames.
  const std::uint32_t period = c.sample_rate / std::gcd(c.sample_rate, std::uint32_t{1000});
  std::vector<double> cycle(period);
  for (std::uint32_t i = 0; i < period; ++i) {
    const auto cycle_position = static_cast<double>(std::uint64_t{i} * 1000 % c.sample_rate);
    cycle[i] = std::sin(2.0 * std::numbers::pi * cycle_position / c.sample_rate);
  }
  ClipBuffer clip;
  clip.channels = 2;
  clip.sample_rate = c.sample_rate;
  for (const ToneSegment& segment : c.segments) {
    clip.frames += static_cast<std::size_t>(std::llround(segment.seconds * c.sample_rate));
  }
  clip.source_end = clip.frames;
  clip.samples.reserve(clip.frames * 2);
  std::size_t frame = 0;
  for (const ToneSegment& segment : c.segments) {
    const double amplitude = std::pow(10.0, segment.dbfs / 20.0);
    const std::size_t end =
        frame + static_cast<std::size_t>(std::llround(segment.seconds * c.sample_rate));
    for (; frame < end; ++frame) {
      const auto value = static_cast<float>(amplitude * cycle[frame % period]);
      clip.samples.push_back(value);
      clip.samples.push_back(value);
    }
  }
  return clip;
}

double peak_of(const ClipBuffer& clip) {
  float peak = 0.0f;
  for (float x : clip.samples) peak = std::fmax(peak, std::fabs(x));
  return static_cast<double>(peak);
}

class LoudnessReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(LoudnessReference, IsMeasuredAndNormalisedToThePublishedLevel) {
  const ReferenceCase& c = GetParam();
  ClipBuffer clip = stereo_tone(c);

  // The LUFS-I reading must be the published one, and normalising to the editor's default
  // target must move the signal by the distance from its published loudness, whatever our meter
  // made of it.
  constexpr float kTarget = -14.0f;
  const double wanted_gain_db = static_cast<double>(kTarget) - c.expected_lufs;
  const double peak_before = peak_of(clip);
  const NormalizeReport report =
      normalize_range(clip, std::nullopt, NormalizeBy::Loudness, PastFullScale::Keep, kTarget);
  ASSERT_EQ(report.status, NormalizeStatus::LufsApplied);
  EXPECT_NEAR(static_cast<double>(report.measured_lufs), c.expected_lufs, c.tolerance);
  EXPECT_NEAR(static_cast<double>(report.gain_db), wanted_gain_db, c.tolerance);
  const double applied_gain_db = 20.0 * std::log10(peak_of(clip) / peak_before);
  EXPECT_NEAR(applied_gain_db, wanted_gain_db, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Tech3341, LoudnessReference, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReferenceCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace quorvane

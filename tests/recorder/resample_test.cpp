// ctest-labels: unit asan
// Rate conversion of clips read from and written back to WAV files: lengths, what a tone keeps
// through a conversion and back, the clip's edges, and the refusals.
#include "src/export/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "src/export/wav.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

using testing::ramp_clip;

ClipBuffer tone_clip(double hz, std::uint32_t rate, std::size_t frames, std::size_t channels,
                     double phase = 0.0) {
  ClipBuffer clip = ramp_clip(frames, channels, rate);
  for (std::size_t i = 0; i < clip.samples.size(); ++i) {
    const double t = static_cast<double>(i / channels) / rate;
    // The channels differ, so a swapped or shifted channel shows.
    const double shift = phase + static_cast<double>(i % channels) * 0.7;
    clip.samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * t + shift));
  }
  return clip;
}

double energy(const std::vector<float>& x) {
  double sum = 0;
  for (const float v : x) sum += double{v} * double{v};
  return sum;
}

// The residual's energy against the original's, in dB.
double residual_db(const std::vector<float>& original, const std::vector<float>& back) {
  double error = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const double d = double{back[i]} - double{original[i]};
    error += d * d;
  }
  return 10 * std::log10(error / energy(original));
}

TEST(Resample, LengthIsTheNearestWholeFrameCount) {
  struct Case {
    std::size_t frames;
    std::uint32_t from, to;
    std::size_t expected;
  };
  for (const Case c : {Case{1000, 44100, 48000, 1088}, Case{1000, 48000, 44100, 919},
                       Case{1, 48000, 8000, 1}, Case{2, 48000, 8000, 1}, Case{3, 96000, 48000, 2},
                       Case{7, 1000, 768000, 5376}, Case{3000, 768000, 1000, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames " << c.from << " -> " << c.to);
    EXPECT_EQ(frames_at_rate(c.frames, c.from, c.to), c.expected);
    auto out = resample_clip(ramp_clip(c.frames, 2, c.from), c.to);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->frames, c.expected);
    EXPECT_EQ(out->samples.size(), c.expected * 2);
    EXPECT_EQ(out->sample_rate, c.to);
    EXPECT_EQ(out->source_start, 0u);
    EXPECT_EQ(out->source_end, c.expected);
    for (const float s : out->samples) ASSERT_TRUE(std::isfinite(s));
  }
  EXPECT_EQ(frames_at_rate(0, 44100, 48000), 0u);
  const auto same = resample_clip(ramp_clip(5, 1, 48000), 48000);
  EXPECT_EQ(same.value(), ramp_clip(5, 1, 48000)) << "the clip's own rate is no conversion";
  EXPECT_EQ(resample_clip(ramp_clip(5, 1, 44100), 0).value(), ramp_clip(5, 1, 44100));
}

// A file at another rate than the host's is read at the host's rate and written back at its own:
// the round trip must keep what the file holds below the lower rate's Nyquist frequency.
TEST(Resample, ATonePassesThereAndBackUnchanged) {
  struct Case {
    double hz;
    std::uint32_t file_rate, host_rate;
    std::size_t channels;
    double phase;
    double residual_db;  // the edges of a tone near the top of the band differ most
  };
  for (const Case c :
       {Case{15000, 44100, 48000, 1, 0.0, -70}, Case{1000, 44100, 48000, 2, 0.0, -80},
        Case{1000, 48000, 44100, 1, 1.0, -80}, Case{18000, 48000, 96000, 2, 0.3, -55},
        Case{1000, 96000, 48000, 1, 0.5, -80}, Case{440, 22050, 48000, 2, 2.0, -80}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.hz << " Hz at " << c.file_rate << " via " << c.host_rate);
    const ClipBuffer file = tone_clip(c.hz, c.file_rate, c.file_rate, c.channels, c.phase);
    auto host = resample_clip(file, c.host_rate);
    ASSERT_TRUE(host.ok()) << host.error();
    auto back = resample_clip_to(*host, c.file_rate, file.frames);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_EQ(back->samples.size(), file.samples.size());
    const double level_db = 10 * std::log10(energy(back->samples) / energy(file.samples));
    EXPECT_NEAR(level_db, 0.0, 0.01);
    EXPECT_LT(residual_db(file.samples, back->samples), c.residual_db);
    // At the host's rate the tone is there with its level, not an interpolated shadow of it.
    const double host_power = energy(host->samples) / static_cast<double>(host->frames);
    const double file_power = energy(file.samples) / static_cast<double>(file.frames);
    const double host_db = 10 * std::log10(host_power / file_power);
    EXPECT_NEAR(host_db, 0.0, 0.05);
  }
}

// A clip cut from a recording starts and ends in the middle of the signal; the conversion
// continues it past its edges instead of ringing against silence there.
TEST(Resample, TheEdgesOfAClipDoNotRing) {
  struct Case {
    std::size_t frames;
    std::uint32_t from, to;
  };
  for (const Case c : {Case{1, 44100, 48000}, Case{2, 48000, 44100}, Case{3, 96000, 48000},
                       Case{300, 44100, 48000}, Case{300, 48000, 8000}}) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames " << c.from << " -> " << c.to);
    ClipBuffer level = ramp_clip(c.frames, 2, c.from);
    for (std::size_t i = 0; i < level.samples.size(); ++i) level.samples[i] = i % 2 ? -0.9f : 0.9f;
    const auto out = resample_clip(level, c.to);
    ASSERT_TRUE(out.ok()) << out.error();
    for (std::size_t i = 0; i < out->samples.size(); ++i) {
      ASSERT_NEAR(out->samples[i], i % 2 ? -0.9f : 0.9f, 1e-4f) << "sample " << i;
    }
  }
}

TEST(Resample, ExactLengthsForWritingBack) {
  const ClipBuffer clip = tone_clip(1000, 48000, 480, 2);
  for (const std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{440},
                                   std::size_t{441}, std::size_t{442}, std::size_t{2000}}) {
    SCOPED_TRACE(frames);
    const auto out = resample_clip_to(clip, 44100, frames);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->frames, frames);
    EXPECT_EQ(out->source_end, frames);
    ASSERT_EQ(out->samples.size(), frames * 2);
    for (const float s : out->samples) ASSERT_TRUE(std::isfinite(s));
    // Frame 441 lies one frame past the clip's end: it goes on from the clip, not from silence.
    if (frames > 441) {
      EXPECT_GT(std::fabs(out->samples[2 * 441 + 1]), 0.1f);
    }
  }
  const auto from_nothing = resample_clip_to(ramp_clip(0, 2, 48000), 44100, 3);
  ASSERT_TRUE(from_nothing.ok());
  EXPECT_EQ(from_nothing->samples, std::vector<float>(6, 0.0f));
}

TEST(Resample, NonFiniteSamplesCountAsSilence) {
  ClipBuffer clip = tone_clip(1000, 44100, 4410, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  clip.samples[0] = nan;
  clip.samples[2000] = std::numeric_limits<float>::infinity();
  clip.samples.back() = nan;
  const auto out = resample_clip(clip, 48000);
  ASSERT_TRUE(out.ok());
  for (const float s : out->samples) ASSERT_TRUE(std::isfinite(s));
  // Far from the damaged samples the tone is as it was.
  EXPECT_NEAR(out->samples[1000],
              0.5f * std::sin(2 * std::numbers::pi_v<float> * 1000 * 1000 / 48000), 1e-3f);
}

TEST(Resample, RefusesDamagedClipsAndLengthsPastTheCap) {
  auto damaged = ramp_clip(4, 2, 44100);
  damaged.frames = 40;
  EXPECT_EQ(resample_clip(damaged, 48000).error(), "clip samples do not match its frame count");
  EXPECT_EQ(resample_clip_to(damaged, 48000, 4).error(),
            "clip samples do not match its frame count");
  EXPECT_EQ(resample_clip(ramp_clip(4, 2, 0), 48000).error(),
            "cannot resample a clip without a sample rate");
  EXPECT_EQ(resample_clip_to(ramp_clip(4, 2, 44100), 0, 4).error(),
            "cannot resample a clip without a sample rate");
  const auto empty = resample_clip(ramp_clip(0, 2, 44100), 48000);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->frames, 0u);
  EXPECT_TRUE(empty->samples.empty());
  EXPECT_EQ(empty->sample_rate, 48000u);

  // The cap: 2^28 samples, or 20 minutes of stereo at the target rate where that is more.
  EXPECT_EQ(max_wav_clip_samples(48000), kMaxWavClipSamples);
  EXPECT_EQ(max_wav_clip_samples(192000), 460'800'000u);
  const auto out = resample_clip(ramp_clip(6000, 1, 1), 48000);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "preview WAV is too large to resample (288000000 samples, at most " +
                             std::to_string(kMaxWavClipSamples) + ")");
  const auto fast = resample_clip(ramp_clip(3000, 1, 1), kMaxWavSampleRate);
  ASSERT_FALSE(fast.ok());
  EXPECT_EQ(fast.error(),
            "preview WAV is too large to resample (2304000000 samples, at most 1843200000)");
  EXPECT_FALSE(
      resample_clip_to(ramp_clip(4, 2, 44100), 48000, std::numeric_limits<std::size_t>::max())
          .ok());
}

}  // namespace
}  // namespace quorvane

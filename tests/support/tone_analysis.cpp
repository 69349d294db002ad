// The measuring half of tone_check.hpp, apart from the player so that builds without a
// PulseAudio library (the Windows one) can measure too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "tests/support/tone_check.hpp"

namespace kovra::test {

namespace {
// Jump positions a report keeps, enough to see how they fall.
constexpr std::size_t kJumpsKept = 24;
}  // namespace

// Locates the tone as the span from the first to the last sample reaching half the peak, then
// measures only inside that span.
ToneReport analyse_tone(const std::vector<float>& mono, double rate, double tone_hz) {
  ToneReport report;
  float peak = 0.0f;
  for (float s : mono) peak = std::fmax(peak, std::fabs(s));
  // An empty or all-silent buffer returns the default report: length 0, frequency 0, level -200
  // dB.
  if (peak <= 0.0f) return report;
  // Half the peak marks the tone's edges, so low noise around it is left out; for example, a peak
  // of 0.8 counts every sample at 0.4 or louder.
  const float loud = peak * 0.5f;
  std::size_t first = mono.size(), last = 0;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    if (std::fabs(mono[i]) >= loud) {
      first = std::min(first, i);
      last = i;
    }
  }
  if (first > last) return report;
  report.first = first;
  report.length = last - first + 1;

  double energy = 0.0;
  std::size_t crossings = 0, first_crossing = 0, last_crossing = 0, quiet = 0;
  // One pass over the span sums the energy, counts rising zero crossings and tracks runs of
  // samples under 5% of the peak.
  for (std::size_t i = first; i <= last; ++i) {
    energy += static_cast<double>(mono[i]) * mono[i];
    if (i > first && mono[i - 1] < 0.0f && mono[i] >= 0.0f) {
      if (crossings == 0) first_crossing = i;
      last_crossing = i;
      ++crossings;
    }
    // Any louder sample resets the run, so longest_quiet holds the longest unbroken quiet stretch.
    quiet = std::fabs(mono[i]) < peak * 0.05f ? quiet + 1 : 0;
    report.longest_quiet = std::max(report.longest_quiet, quiet);
  }
  // Between the first and last rising crossing lie crossings - 1 whole periods. For example, 11
  // crossings spread over 480 samples at 48000 Hz give 10 * 48000 / 480 = 1000 Hz. With fewer than
  // two crossings, the frequency stays 0.
  if (crossings >= 2) {
    report.frequency = static_cast<double>(crossings - 1) * rate /
                       static_cast<double>(last_crossing - first_crossing);
  }
  const double rms = std::sqrt(energy / static_cast<double>(report.length));
  // RMS times sqrt(2) is the amplitude of a sine with that RMS; for example, an RMS of 0.3536
  // gives 0.5, about -6 dB.
  report.level_db = 20.0 * std::log10(rms * std::numbers::sqrt2);

  // A sine obeys x[i] = 2 cos(w) x[i-1] - x[i-2]; a lost or repeated stretch breaks it.
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * tone_hz / rate);
  // Each sample from the third on is predicted from the two before it. A miss over 5% of the peak
  // counts as a jump, and its position is kept relative to `first`, up to kJumpsKept positions.
  for (std::size_t i = first + 2; i <= last; ++i) {
    const double predicted = k * mono[i - 1] - mono[i - 2];
    if (std::fabs(predicted - mono[i]) > 0.05 * peak) {
      ++report.jumps;
      if (report.jump_at.size() < kJumpsKept) report.jump_at.push_back(i - first);
    }
  }
  return report;
}

std::string describe_jumps(const ToneReport& tone) {
  if (tone.jumps == 0) return "";
  std::string text = std::to_string(tone.jumps) + " jumps, at";
  for (std::size_t at : tone.jump_at) text += " " + std::to_string(at);
  // The trailing "..." shows that more jumps were counted than positions were kept.
  if (tone.jumps > tone.jump_at.size()) text += " ...";
  return text;
}

bool tone_is_whole(const ToneReport& tone, double rate, double seconds, double hz,
                   double amplitude) {
  // The quiet limit of rate / 100 samples is 10 ms, which is 480 samples at 48000 Hz.
  return std::fabs(static_cast<double>(tone.length) / rate - seconds) <= seconds * 0.01 &&
         std::fabs(tone.frequency - hz) <= hz * 0.01 &&
         std::fabs(tone.level_db - 20.0 * std::log10(amplitude)) <= 1.0 &&
         tone.longest_quiet < static_cast<std::size_t>(rate / 100) && tone.jumps == 0;
}

void expect_whole_tone(const ToneReport& tone, double rate, double seconds, double hz,
                       double amplitude) {
  EXPECT_NEAR(static_cast<double>(tone.length) / rate, seconds, seconds * 0.01)
      << "not all of the tone came through";
  EXPECT_NEAR(tone.frequency, hz, hz * 0.01);
  EXPECT_NEAR(tone.level_db, 20.0 * std::log10(amplitude), 1.0);
  EXPECT_LT(tone.longest_quiet, static_cast<std::size_t>(rate / 100)) << "a gap of over 10 ms";
  EXPECT_EQ(tone.jumps, 0u) << "frames were lost or repeated: " << describe_jumps(tone);
}

// Runs the Goertzel resonator at `hz` over every sample and takes the squared magnitude from the
// last two states. Dividing by n squared keeps the result independent of the buffer's length.
double tone_power(const std::vector<float>& mono, double hz, double rate) {
  if (mono.empty()) return 0.0;
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
  double s1 = 0.0;
  double s2 = 0.0;
  for (float v : mono) {
    const double s0 = static_cast<double>(v) + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double n = static_cast<double>(mono.size());
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

TonePeak strongest_tone(const std::vector<float>& mono, double rate, double from_hz, double to_hz,
                        double step_hz) {
  TonePeak peak;
  double best = -1.0;
  // The scan includes `to_hz` when a step lands on it. If from_hz exceeds to_hz, nothing is
  // scanned, and both frequency and amplitude stay 0.
  for (double hz = from_hz; hz <= to_hz; hz += step_hz) {
    const double power = tone_power(mono, hz, rate);
    if (power > best) {
      best = power;
      peak.frequency = hz;
    }
  }
  // Multiplying the square root by 2 undoes the (A / 2)^2 normalisation of tone_power.
  peak.amplitude = 2.0 * std::sqrt(std::max(best, 0.0));
  return peak;
}

}  // namespace kovra::test

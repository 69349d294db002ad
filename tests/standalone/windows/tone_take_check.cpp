// Test helper for the Windows program under wine: checks, sample by sample, that a saved WAV file
// holds the whole of a sine tone (its left channel): length, frequency and level within the
// limits of expect_whole_tone, no gap over 10 ms and no sample the sine does not predict.
// Prints what it measured; exit status 0 when the tone is whole, 1 when not, 2 when the file
// cannot be read.
//   tone_take_check PATH SECONDS HZ AMPLITUDE
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "src/export/wav.hpp"
#include "tests/support/tone_check.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tone_take_check PATH SECONDS HZ AMPLITUDE\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const double hz = std::atof(argv[3]);
  const double amplitude = std::atof(argv[4]);
  auto clip = quorvane::read_wav_clip(argv[1], 0);
  if (!clip) {
    std::fprintf(stderr, "%s: %s\n", argv[1], clip.error().c_str());
    return 2;
  }
  std::vector<float> left;
  left.reserve(clip->frames);
  for (std::size_t f = 0; f < clip->frames; ++f) left.push_back(clip->samples[f * clip->channels]);
  const double rate = clip->sample_rate;
  const kovra::test::ToneReport tone = kovra::test::analyse_tone(left, rate, hz);
  std::printf(
      "%zu frames at %.0f Hz; the tone: %.3f s at %.2f Hz, %.2f dB, longest quiet %zu, %s\n",
      clip->frames, rate, static_cast<double>(tone.length) / rate, tone.frequency, tone.level_db,
      tone.longest_quiet, tone.jumps == 0 ? "no jumps" : kovra::test::describe_jumps(tone).c_str());
  return kovra::test::tone_is_whole(tone, rate, seconds, hz, amplitude) ? 0 : 1;
}

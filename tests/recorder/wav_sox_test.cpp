// ctest-labels: unit posix
// sox as an independent peer: files it writes must read back with the samples it reports, and
// files we write must be what `sox --info` says they are.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "src/export/wav.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Runs the program from /usr/bin and records a failure with its stderr when it exits nonzero.
// Trailing newlines and spaces are stripped so soxi answers compare with plain strings such as
// "48000".
std::string run_sox(const std::string& program, const std::vector<std::string>& args) {
  const auto result = kovra::test::run_process("/usr/bin/" + program, args);
  EXPECT_EQ(result.exit_status, 0) << program << ": " << result.err;
  std::string out = result.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// What sox decodes the file to, as little-endian 32-bit floats without dither.
std::vector<float> sox_samples(const fs::path& wav, const fs::path& raw) {
  // -D turns dither off, so the raw floats are sox's exact decoding. Each float is 4 bytes, hence
  // the file size divided by 4 below.
  run_sox("sox", {"-D", wav.string(), "-t", "raw", "-e", "floating-point", "-b", "32", "-L",
                  raw.string()});
  std::vector<float> out(fs::file_size(raw) / 4);
  // Reads the raw bytes directly into floats, which matches the -L little-endian output only on a
  // little-endian host.
  std::ifstream(raw, std::ios::binary)
      .read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  return out;
}

// Bytes 20 and 21 hold the format tag when the fmt chunk comes right after the 12-byte RIFF/WAVE
// header and its 8-byte chunk header. A short file leaves the zero-initialised bytes, so the tag
// reads 0.
std::uint16_t format_tag(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  unsigned char b[22] = {};
  in.read(reinterpret_cast<char*>(b), sizeof b);
  return static_cast<std::uint16_t>(b[20] | (b[21] << 8));
}

// For each sox type, encoding, depth and channel count, the tag shows which header form sox chose.
// The reader must then report the same channels, frames and rate, and match sox's own decoding
// sample by sample.
TEST(WavSox, FilesSoxWritesReadBackWithTheSamplesSoxReports) {
  struct Case {
    const char* type;  // "wav" lets sox pick the extensible form past 16 bits, "wavpcm" never
    const char* encoding;
    int bits;
    std::uint16_t tag;
    float tolerance;  // sox itself quantises 32-bit samples to 25 bits when reporting floats
  };
  // Tag 1 is plain PCM, 0xFFFE the extensible form and 3 IEEE float. A tolerance of 0 demands
  // identical samples.
  const Case cases[] = {
      {"wav", "unsigned-integer", 8, 1, 0.0f},     {"wav", "signed-integer", 16, 1, 0.0f},
      {"wav", "signed-integer", 24, 0xFFFE, 0.0f}, {"wav", "signed-integer", 32, 0xFFFE, 1e-7f},
      {"wavpcm", "signed-integer", 24, 1, 0.0f},   {"wavpcm", "signed-integer", 32, 1, 1e-7f},
      {"wav", "floating-point", 32, 3, 1e-7f},
  };
  TempFolder dir;
  for (const auto& c : cases) {
    for (int channels : {1, 2}) {
      const std::string what = std::string(c.type) + " " + c.encoding + " " +
                               std::to_string(c.bits) + " ch" + std::to_string(channels);
      const fs::path wav = dir / "in.wav";
      // An odd frame count, so 8- and 24-bit mono data ends on a pad byte.
      const std::vector<std::string> args = {"-D",
                                             "-r",
                                             "22050",
                                             "-c",
                                             std::to_string(channels),
                                             "-n",  // -n: no input file
                                             "-b",
                                             std::to_string(c.bits),
                                             "-e",
                                             c.encoding,
                                             "-t",
                                             c.type,
                                             wav.string(),
                                             "synth",
                                             "2205s",
                                             "sine",
                                             "300:9000",
                                             "noise",
                                             "gain",
                                             "-1"};
      // synth makes 2205 samples per channel: a sine sweep plus noise, lowered by 1 dB by gain.
      run_sox("sox", args);
      EXPECT_EQ(format_tag(wav), c.tag) << what;
      // A rate of 0 reads the clip at the file's own rate, which is why 22050 is expected.
      const auto clip = read_wav_clip(wav, 0);
      ASSERT_TRUE(clip.ok()) << what << ": " << clip.error();
      EXPECT_EQ(clip->channels, static_cast<std::size_t>(channels)) << what;
      EXPECT_EQ(clip->frames, 2205u) << what;
      EXPECT_EQ(clip->sample_rate, 22050u) << what;
      const auto expected = sox_samples(wav, dir / "ref.raw");
      ASSERT_EQ(clip->samples.size(), expected.size()) << what;
      std::size_t mismatches = 0;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        // The test is written as a negated <= so that a NaN on either side counts as a mismatch
        // rather than passing.
        mismatches += !(std::fabs(clip->samples[i] - expected[i]) <= c.tolerance);
      }
      EXPECT_EQ(mismatches, 0u) << what;
    }
  }
}

// soxi must report the type, rate, channels, per-channel sample count, bits and encoding of every
// file we write. Float exports are also decoded by sox and compared with the input.
TEST(WavSox, SoxAcceptsWhatWeWriteWithItsFormatRateChannelsAndLength) {
  TempFolder dir;
  auto stereo = testing::ramp_clip(1001, 2, 48000);
  // sin keeps every ramp value within [-1, 1], so no integer export clamps.
  for (float& s : stereo.samples) s = std::sin(s);
  struct Case {
    std::string name;
    WavFormat format;  // bits 32 float: a float export
    std::string encoding;
  };
  const Case cases[] = {
      {"float.wav", {2, 48000, 32, WavSampleFormat::Float}, "Floating Point PCM"},
      {"pcm8.wav", {2, 48000, 8, WavSampleFormat::Int}, "Unsigned Integer PCM"},
      {"pcm16.wav", {2, 48000, 16, WavSampleFormat::Int}, "Signed Integer PCM"},
      {"pcm24.wav", {2, 48000, 24, WavSampleFormat::Int}, "Signed Integer PCM"},
      {"pcm32.wav", {2, 48000, 32, WavSampleFormat::Int}, "Signed Integer PCM"},
  };
  for (const auto& c : cases) {
    VectorSink sink;
    const bool is_float = c.format.sample_format == WavSampleFormat::Float;
    ASSERT_TRUE((is_float ? write_float_wav(sink, stereo)
                          : write_wav_in_source_format(sink, stereo.samples, c.format))
                    .ok());
    const auto path = dir.write(
        c.name,
        std::string(reinterpret_cast<const char*>(sink.bytes().data()), sink.bytes().size()));
    EXPECT_EQ(run_sox("soxi", {"-t", path.string()}), "wav") << c.name;
    EXPECT_EQ(run_sox("soxi", {"-r", path.string()}), "48000") << c.name;
    EXPECT_EQ(run_sox("soxi", {"-c", path.string()}), "2") << c.name;
    // soxi -s counts samples per channel, so 1001 frames read as "1001".
    EXPECT_EQ(run_sox("soxi", {"-s", path.string()}), "1001") << c.name;
    EXPECT_EQ(run_sox("soxi", {"-b", path.string()}), std::to_string(c.format.bits_per_sample))
        << c.name;
    EXPECT_EQ(run_sox("soxi", {"-e", path.string()}), c.encoding) << c.name;
    if (is_float) {
      const auto back = sox_samples(path, dir / "back.raw");
      ASSERT_EQ(back.size(), stereo.samples.size());
      for (std::size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], stereo.samples[i], 1e-7f);
    }
  }
  // Mono 24-bit with an odd sample count ends on a pad byte that sox must skip.
  VectorSink odd;
  // Three 3-byte samples make 9 data bytes, an odd count that needs a pad byte.
  const std::vector<float> three = {0.5f, -0.25f, 0.125f};
  ASSERT_TRUE(write_wav_in_source_format(odd, three, {1, 8000, 24, WavSampleFormat::Int}).ok());
  const auto path =
      dir.write("odd.wav",
                std::string(reinterpret_cast<const char*>(odd.bytes().data()), odd.bytes().size()));
  EXPECT_EQ(run_sox("soxi", {"-s", path.string()}), "3");
  const auto back = sox_samples(path, dir / "odd.raw");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_NEAR(back[0], 0.5f, 1e-6f);
  EXPECT_EQ(back[1], -0.25f);
}

}  // namespace
}  // namespace quorvane

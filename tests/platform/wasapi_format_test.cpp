/*
 * Checks the WASAPI sample conversion and mix-format reading. Floats are written into each
 * SampleFormat and read back through stored and from_float, which turn the output bytes into one
 * signed 64-bit number. The first test pins scaling, rounding, saturation and NaN handling per
 * format. The second round-trips a short signal through samples_from_float and samples_to_float
 * for every format in kAllSampleFormats. The third builds wave headers with extensible and checks
 * which ones describe_mix_format accepts and what it reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/audio/wasapi/format.hpp"

namespace {

using kovra::audio::sample_format_bytes;
using kovra::audio::sample_format_name;
using kovra::audio::SampleFormat;
using kovra::audio::wasapi::describe_mix_format;
using kovra::audio::wasapi::samples_from_float;
using kovra::audio::wasapi::samples_to_float;

// One sample in `format` as a signed 64-bit value read back from its bytes (unsigned formats
// as they are stored, I24/U24 from their 32-bit words).
std::int64_t stored(const std::vector<unsigned char>& bytes, SampleFormat format) {
  // The lambda takes a value of the wanted type only to pick T, so each case names its width once;
  // memcpy avoids aliasing and alignment concerns on the byte buffer.
  auto read = [&]<typename T>(T) {
    T v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  };
  switch (format) {
    case SampleFormat::I8:
      return read(std::int8_t{});
    case SampleFormat::I16:
      return read(std::int16_t{});
    case SampleFormat::I24:
    case SampleFormat::I32:
      return read(std::int32_t{});
    case SampleFormat::I64:
      return read(std::int64_t{});
    case SampleFormat::U8:
      return read(std::uint8_t{});
    case SampleFormat::U16:
      return read(std::uint16_t{});
    case SampleFormat::U24:
    case SampleFormat::U32:
      return read(std::uint32_t{});
    case SampleFormat::U64:
      // A uint64 can exceed int64, so it is shifted right by one: 0.0f is stored as 2^63 and comes
      // back as 2^62, which is what the U64 case in the table expects.
      return static_cast<std::int64_t>(read(std::uint64_t{}) >> 1);  // halved to fit
    // Float formats have no integer reading; they are never passed here by the first test.
    default:
      return 0;
  }
}

std::int64_t from_float(float x, SampleFormat format) {
  // Sized to one sample of the format, so the conversion writes exactly one value.
  std::vector<unsigned char> bytes(sample_format_bytes(format));
  samples_from_float(&x, 1, format, bytes.data());
  return stored(bytes, format);
}

TEST(WasapiFormat, FloatsBecomeIntegersScaledRoundedAndSaturated) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    SampleFormat format;
    float x;
    std::int64_t expected;
  };
  // Signed values scale by 2^(bits-1) and clamp: I8 0.5 gives 0.5*128 = 64, while 1.0 would give
  // 128 and saturates to 127. Unsigned values add the midpoint, so U8 0.0 gives 128. NaN lands on
  // silence, which is 0 signed and 128 for U8.
  const Case cases[] = {
      {SampleFormat::I8, 1.0f, 127},
      {SampleFormat::I8, -1.0f, -128},
      {SampleFormat::I8, 0.5f, 64},
      {SampleFormat::I16, 1.0f, 32767},
      {SampleFormat::I16, -1.0f, -32768},
      {SampleFormat::I16, -2.0f, -32768},
      {SampleFormat::I16, 0.25f, 8192},
      {SampleFormat::I16, kNaN, 0},
      {SampleFormat::I24, 1.0f, 8388607},
      {SampleFormat::I24, -1.0f, -8388608},
      {SampleFormat::I24, 0.5f, 4194304},
      {SampleFormat::I32, 1.0f, 2147483647},
      {SampleFormat::I32, -1.0f, -2147483648LL},
      {SampleFormat::I32, 0.5f, 1073741824},
      {SampleFormat::I64, 1.0f, std::numeric_limits<std::int64_t>::max()},
      {SampleFormat::I64, -1.0f, std::numeric_limits<std::int64_t>::min()},
      {SampleFormat::I64, std::numeric_limits<float>::infinity(),
       std::numeric_limits<std::int64_t>::max()},
      {SampleFormat::U8, 0.0f, 128},
      {SampleFormat::U8, -1.0f, 0},
      {SampleFormat::U8, 1.0f, 255},
      {SampleFormat::U8, kNaN, 128},
      {SampleFormat::U16, 0.0f, 32768},
      {SampleFormat::U16, 1.0f, 65535},
      {SampleFormat::U24, 0.0f, 8388608},
      {SampleFormat::U24, -1.0f, 0},
      {SampleFormat::U24, 1.0f, 16777215},
      {SampleFormat::U32, 0.0f, 2147483648LL},
      {SampleFormat::U32, -1.0f, 0},
      {SampleFormat::U32, 1.0f, 4294967295LL},
      {SampleFormat::U64, 0.0f, std::int64_t{1} << 62},
      {SampleFormat::U64, -1.0f, 0},
  };
  for (const Case& c : cases) {
    // The message names the format and input, since one loop covers all cases.
    EXPECT_EQ(from_float(c.x, c.format), c.expected)
        << sample_format_name(c.format) << " from " << c.x;
  }
}

TEST(WasapiFormat, EveryFormatReadsBackWhatWasWrittenWithinOneStep) {
  const std::vector<float> signal = {0.0f, 0.5f, -0.5f, 0.123f, -0.987f, 0.999f, -1.0f};
  for (SampleFormat format : kovra::audio::kAllSampleFormats) {
    std::vector<unsigned char> bytes(signal.size() * sample_format_bytes(format));
    samples_from_float(signal.data(), signal.size(), format, bytes.data());
    std::vector<float> back(signal.size());
    samples_to_float(bytes.data(), format, signal.size(), back.data());
    // I24 and U24 sit in 32-bit words, so their byte size would overstate their resolution; they
    // are given 24 bits by name.
    const int bits = format == SampleFormat::I24 || format == SampleFormat::U24
                         ? 24
                         : static_cast<int>(sample_format_bytes(format)) * 8;
    // One step is full scale 2 over 2^bits, that is 2^(1-bits): 2^-15 for I16. For I64 this is
    // below what a float near 1 can resolve, so it is raised to 1e-7. Float formats must
    // round-trip exactly.
    const float step = format == SampleFormat::F32 || format == SampleFormat::F64
                           ? 0.0f
                           : std::max(std::ldexp(1.0f, 1 - bits), 1e-7f);
    for (std::size_t i = 0; i < signal.size(); ++i) {
      EXPECT_NEAR(back[i], signal[i], step) << sample_format_name(format) << " #" << i;
    }
  }
}

// Fills a consistent extensible header at 48 kHz: block align is channels times container bytes,
// and cbSize 22 announces the extension. The encoding tag goes into the first field of SubFormat;
// the rest of that GUID is fixed.
WAVEFORMATEXTENSIBLE extensible(WORD bits, WORD valid_bits, WORD tag, WORD channels) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = 48000;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * 48000u;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = valid_bits;
  f.SubFormat = GUID{tag, 0, 0x10, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  return f;
}

TEST(WasapiFormat, MixFormatsMapToTheirEncodingOrAreRefused) {
  struct Case {
    const char* what;
    WAVEFORMATEXTENSIBLE format;
    std::optional<SampleFormat> expected;
  };
  WAVEFORMATEXTENSIBLE plain_pcm16 = extensible(16, 16, WAVE_FORMAT_PCM, 2);
  // Turned back into a plain PCM header with no extension, so only the base fields describe it.
  plain_pcm16.Format.wFormatTag = WAVE_FORMAT_PCM;
  plain_pcm16.Format.cbSize = 0;
  WAVEFORMATEXTENSIBLE torn = extensible(32, 32, WAVE_FORMAT_IEEE_FLOAT, 2);
  // Two 32-bit channels need 8 bytes per frame; 6 does not match, so the header must be refused.
  torn.Format.nBlockAlign = 6;
  // Container size decides the encoding: 24 valid bits in a 32-bit container map to I32, while
  // packed 24-bit containers are refused, as is any tag other than PCM or IEEE float.
  const Case cases[] = {
      {"float 32", extensible(32, 32, WAVE_FORMAT_IEEE_FLOAT, 2), SampleFormat::F32},
      {"float 64, 6 channels", extensible(64, 64, WAVE_FORMAT_IEEE_FLOAT, 6), SampleFormat::F64},
      {"PCM 16 without extension", plain_pcm16, SampleFormat::I16},
      {"PCM 24 in 32", extensible(32, 24, WAVE_FORMAT_PCM, 2), SampleFormat::I32},
      {"PCM 8", extensible(8, 8, WAVE_FORMAT_PCM, 1), SampleFormat::U8},
      {"packed PCM 24", extensible(24, 24, WAVE_FORMAT_PCM, 2), std::nullopt},
      {"compressed", extensible(16, 16, 0x55, 2), std::nullopt},
      {"frame size that does not add up", torn, std::nullopt},
  };
  for (const Case& c : cases) {
    // Only the leading WAVEFORMATEX is passed; for extensible cases the extension follows it in
    // the same struct.
    auto mix = describe_mix_format(c.format.Format);
    // ASSERT, not EXPECT, since the lines below dereference both optionals and would be invalid
    // after a mismatch.
    ASSERT_EQ(mix.ok(), c.expected.has_value()) << c.what;
    if (!mix) continue;
    EXPECT_EQ(mix->encoding, *c.expected) << c.what;
    EXPECT_EQ(mix->channels, c.format.Format.nChannels) << c.what;
    EXPECT_EQ(mix->sample_rate, 48000u) << c.what;
  }
}

}  // namespace

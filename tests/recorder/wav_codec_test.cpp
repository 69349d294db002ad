// ctest-labels: unit asan
#include "src/export/wav_codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/riff_builder.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::byte>;
using testing::RiffBuilder;

kovra::Result<std::vector<float>> decode(const Bytes& bytes, std::uint64_t cap = 1 << 20) {
  MemorySource source(bytes);
  auto layout = parse_wav(source);
  if (!layout) return kovra::Error{layout.error()};
  return decode_wav_samples(source, layout.value(), cap);
}

Bytes hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Compares the writer's whole output byte for byte, so any change to the field order, sizes or
// sub-format GUID of the float header fails here, not only in the reader.
TEST(WavCodec, FloatStereoHeaderIsThePinned68ByteExtensibleForm) {
  VectorSink sink;
  // The last argument is the number of samples the header announces. Here it is 2, one stereo
  // frame. The writer must receive exactly that many before finish succeeds, as the refusal test
  // below shows.
  auto writer = WavWriter::create(sink, {2, 48000, 32, WavSampleFormat::Float}, 2);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->write_float(std::vector<float>{0.5f, -1.0f}).ok());
  ASSERT_TRUE(writer->finish().ok());
  // Float samples are stored as their raw little-endian IEEE bits, unscaled. The data size of 8 is
  // 2 samples × 4 bytes, and 8 is even, so no pad byte follows.
  const Bytes expected = hex({
      'R',  'I',  'F',  'F',  0x44, 0x00, 0x00, 0x00, 'W', 'A', 'V', 'E',  //
      'f',  'm',  't',  ' ',  0x28, 0x00, 0x00, 0x00,                      //
      0xFE, 0xFF, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00,                      // tag, ch, rate
      0x00, 0xDC, 0x05, 0x00, 0x08, 0x00, 0x20, 0x00,                      // bytes/s, align
      0x16, 0x00, 0x20, 0x00, 0x03, 0x00, 0x00, 0x00,                      // cb, valid, mask
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,                      // IEEE float GUID
      0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,                      //
      'd',  'a',  't',  'a',  0x08, 0x00, 0x00, 0x00,                      //
      0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF,                      // 0.5, -1.0
  });
  EXPECT_EQ(sink.bytes(), expected);
  // The header size depends only on the format. The 68-byte extensible form is 24 bytes longer
  // than the 44-byte PCM form, all of it inside the fmt chunk.
  EXPECT_EQ(wav_header_size({2, 48000, 32, WavSampleFormat::Float}), 68u);
}

// Three one-byte samples make a data chunk of odd length. A zero pad byte follows it, but the data
// size field still says 3.
TEST(WavCodec, SmallIntegerFormatsUseThe44BytePcmHeaderAndOddDataIsPadded) {
  VectorSink sink;
  auto writer = WavWriter::create(sink, {1, 8000, 8, WavSampleFormat::Int}, 3);
  ASSERT_TRUE(writer.ok());
  // 8-bit WAV samples are unsigned. So -128, 0 and 127 are stored offset by 128, as 0x00, 0x80 and
  // 0xFF.
  ASSERT_TRUE(writer->write_int(std::vector<std::int32_t>{-128, 0, 127}).ok());
  ASSERT_TRUE(writer->finish().ok());
  // The RIFF size counts everything after its own 8 bytes, pad included: 44 header + 3 data + 1
  // pad − 8 = 40.
  const Bytes expected = hex({
      'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',  //
      'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,    // PCM, mono
      0x40, 0x1F, 0,   0,   0x40, 0x1F, 0, 0, 1,    0,    8,    0,    // 8000 Hz, 8 bits
      'd',  'a',  't', 'a', 3,    0,    0, 0, 0x00, 0x80, 0xFF, 0x00  // data and its pad byte
  });
  EXPECT_EQ(sink.bytes(), expected);
  // These three checks show how the header form is chosen. 16-bit stereo keeps 44 bytes. 24-bit
  // samples, or more than two channels, take the 68-byte extensible form even for integers.
  EXPECT_EQ(wav_header_size({2, 8000, 16, WavSampleFormat::Int}), 44u);
  EXPECT_EQ(wav_header_size({2, 8000, 24, WavSampleFormat::Int}), 68u);
  EXPECT_EQ(wav_header_size({3, 8000, 16, WavSampleFormat::Int}), 68u);
}

// Each refused format, container or count must fail in create, before a byte reaches the sink. A
// created writer still refuses samples of the wrong kind or beyond its announced count.
TEST(WavCodec, WriterRefusesFormatsAndCountsItCannotDescribe) {
  VectorSink sink;
  // container_bytes of 0 asks for the default container, which the container test below compares
  // with (bits + 7) / 8.
  struct Refused {
    WavFormat format;
    std::uint16_t container_bytes;
  };
  // The refused cases are: depths 33 and 0, 24 valid bits in a 2-byte container, a 5-byte
  // container, float depths other than 32, a float in an 8-byte container, and zero channels.
  const Refused refused[] = {
      {{1, 48000, 33, WavSampleFormat::Int}, 0},   {{1, 48000, 0, WavSampleFormat::Int}, 0},
      {{1, 48000, 24, WavSampleFormat::Int}, 2},   {{1, 48000, 16, WavSampleFormat::Int}, 5},
      {{1, 48000, 64, WavSampleFormat::Float}, 0}, {{1, 48000, 16, WavSampleFormat::Float}, 0},
      {{1, 48000, 32, WavSampleFormat::Float}, 8}, {{0, 48000, 16, WavSampleFormat::Int}, 0}};
  for (const auto& r : refused) {
    EXPECT_FALSE(WavWriter::create(sink, r.format, 1, r.container_bytes).ok())
        << r.format.bits_per_sample << " in " << r.container_bytes;
  }
  // 2^30 four-byte samples is 2^32 bytes of data. That is one more than the 32-bit RIFF and data
  // size fields can hold, so create refuses the count itself.
  EXPECT_FALSE(WavWriter::create(sink, {2, 48000, 32, WavSampleFormat::Float}, 1ull << 30).ok());
  // The sink is shared by every refused create above. An empty sink proves none of them wrote even
  // a partial header.
  EXPECT_TRUE(sink.bytes().empty());

  auto writer = WavWriter::create(sink, {1, 48000, 16, WavSampleFormat::Int}, 2);
  ASSERT_TRUE(writer.ok());
  // A writer for integer samples refuses float input.
  EXPECT_FALSE(writer->write_float(std::vector<float>{0.0f}).ok());
  // Three samples exceed the two announced. The write of one sample that follows still succeeds,
  // which shows the refused write counted nothing.
  EXPECT_FALSE(writer->write_int(std::vector<std::int32_t>{1, 2, 3}).ok());
  ASSERT_TRUE(writer->write_int(std::vector<std::int32_t>{1}).ok());
  // finish checks the count it announced, so stopping early is an error rather than a short file
  // with a wrong header.
  EXPECT_EQ(writer->finish().error(), "fewer samples than the WAV header announced");
}

// Integers written at every depth, mono and stereo, must parse back to the same format. They must
// decode exactly to int × 2^-(bits-1).
TEST(WavCodec, EveryWrittenFormatReadsBackWithItsScale) {
  struct Case {
    unsigned bits;
    std::int32_t low, high;
  };
  for (const Case c : {Case{8, -128, 127}, Case{16, -32768, 32767}, Case{24, -8388608, 8388607},
                       Case{32, std::numeric_limits<std::int32_t>::min(), 0x7FFFFF80}}) {
    for (unsigned channels : {1u, 2u}) {
      // Halving the lowest value, and ±1, exercise sign handling and the smallest step at each
      // depth.
      const std::vector<std::int32_t> ints = {c.low, 0, c.high, c.low / 2, 1, -1};
      VectorSink sink;
      auto writer = WavWriter::create(sink,
                                      {static_cast<std::uint16_t>(channels), 44100,
                                       static_cast<std::uint16_t>(c.bits), WavSampleFormat::Int},
                                      ints.size());
      ASSERT_TRUE(writer.ok());
      ASSERT_TRUE(writer->write_int(ints).ok());
      ASSERT_TRUE(writer->finish().ok());
      MemorySource source(sink.bytes());
      auto layout = parse_wav(source);
      ASSERT_TRUE(layout.ok()) << layout.error();
      EXPECT_EQ(layout->format,
                (WavFormat{static_cast<std::uint16_t>(channels), 44100,
                           static_cast<std::uint16_t>(c.bits), WavSampleFormat::Int}));
      auto samples = decode_wav_samples(source, layout.value(), 100);
      ASSERT_TRUE(samples.ok());
      // For example, at 16 bits the scale is 1/32768. So -32768 reads as -1.0 and 32767 reads as
      // just under 1.0.
      const float scale = std::ldexp(1.0f, -static_cast<int>(c.bits - 1));
      ASSERT_EQ(samples->size(), ints.size());
      for (std::size_t i = 0; i < ints.size(); ++i) {
        EXPECT_EQ((*samples)[i], static_cast<float>(ints[i]) * scale) << c.bits << " " << i;
      }
    }
  }
}

// A depth below its container is written in the container's size, with the sample shifted into the
// top bits. The fmt chunk then records both the container bits and the valid bits.
TEST(WavCodec, ValidBitsAreWrittenLeftJustifiedInTheirContainer) {
  struct Case {
    const char* what;
    WavFormat format;
    std::uint16_t container_bytes;
    std::vector<std::int32_t> ints;
    // fmt_fields is compared from byte 32, where block align starts: 12 bytes of RIFF/WAVE, 8 of
    // chunk header, then 12 bytes of tag, channels, rate and byte rate.
    Bytes fmt_fields;  // block align and the container bits, then the valid bits when extensible
    Bytes data;
  };
  // Worked cases: in "12 in 16", -2048 shifted left 4 is -32768 (bytes 00 80), and 0x3FF becomes
  // 0x3FF0. In "4 in 8", -8 shifted left 4 is -128, which the unsigned 8-bit offset turns into
  // 0x00, and 7 becomes 112 + 128 = 0xF0.
  const Case cases[] = {
      // Valid bits short of their container always take the extensible form.
      {"12 in 16",
       {1, 8000, 12, WavSampleFormat::Int},
       0,
       {-2048, 0x3FF},
       hex({2, 0, 16, 0, 22, 0, 12, 0}),
       hex({0x00, 0x80, 0xF0, 0x3F})},
      {"24 in 32",
       {2, 8000, 24, WavSampleFormat::Int},
       4,
       {-1, 0x123456},
       hex({8, 0, 32, 0, 22, 0, 24, 0}),
       hex({0, 0xFF, 0xFF, 0xFF, 0, 0x56, 0x34, 0x12})},
      {"20 in 24",
       {1, 8000, 20, WavSampleFormat::Int},
       3,
       {0x40000},
       hex({3, 0, 24, 0, 22, 0, 20, 0}),
       hex({0x00, 0x00, 0x40, 0x00})},  // padded to even
      {"4 in 8",
       {1, 8000, 4, WavSampleFormat::Int},
       1,
       {-8, 7},
       hex({1, 0, 8, 0, 22, 0, 4, 0}),
       hex({0x00, 0xF0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VectorSink sink;
    auto writer = WavWriter::create(sink, c.format, c.ints.size(), c.container_bytes);
    ASSERT_TRUE(writer.ok()) << writer.error();
    ASSERT_TRUE(writer->write_int(c.ints).ok());
    ASSERT_TRUE(writer->finish().ok());
    const Bytes& out = sink.bytes();
    // The header size takes the container too, because a container wider than the valid bits
    // forces the extensible form.
    const std::size_t header = wav_header_size(c.format, c.container_bytes);
    ASSERT_EQ(out.size(), header + c.data.size());
    EXPECT_EQ(Bytes(out.begin() + 32, out.begin() + 32 + static_cast<long>(c.fmt_fields.size())),
              c.fmt_fields);
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(header), out.end()), c.data);

    MemorySource source(out);
    const auto layout = parse_wav(source);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(layout->format, c.format);
    // A container of 0 means the writer chose (bits + 7) / 8 bytes: 12 bits get 2 bytes and 20
    // bits get 3.
    EXPECT_EQ(layout->container_bytes,
              c.container_bytes != 0 ? c.container_bytes : (c.format.bits_per_sample + 7) / 8);
  }
}

// Samples are scaled by their container, not their valid bits. For 12 valid bits in 16, 0x8000
// reads as -1.0. For 20 valid bits in 24, 0x400000 / 2^23 gives 0.5.
TEST(WavCodec, ReadsLeftJustifiedSamplesByTheirContainer) {
  // 12 valid bits in a 16-bit container, and 20 in 24 (extensible): full scale stays 1.0.
  const auto twelve =
      decode(RiffBuilder().pcm_fmt(1, 1, 8000, 12, 2).data({0x00, 0x80, 0xF0, 0x3F}).bytes);
  ASSERT_TRUE(twelve.ok()) << twelve.error();
  EXPECT_EQ(*twelve, (std::vector<float>{-1.0f, 0x3FF0 / 32768.0f}));
  const auto twenty =
      decode(RiffBuilder().extensible_fmt(1, 24, 20, 1).data({0x00, 0x00, 0x40}).bytes);
  ASSERT_TRUE(twenty.ok()) << twenty.error();
  EXPECT_EQ(*twenty, std::vector<float>{0.5f});
}

// Chunks other than fmt and data are skipped by their size, plus one pad byte when the size is
// odd. Here a LIST comes before fmt, a fact chunk sits between fmt and data, and an empty chunk
// follows data.
TEST(WavCodec, SkipsForeignChunksAndTheirPadBytes) {
  auto b = RiffBuilder();
  b.id("LIST").u32(3).raw({1, 2, 3, 0});  // odd size, padded
  b.pcm_fmt(3, 1, 48000, 32, 4).id("fact").u32(4).u32(1);
  b.data({0x00, 0x00, 0x80, 0x3E}).id("junk").u32(0);
  const auto samples = decode(b.bytes);
  ASSERT_TRUE(samples.ok()) << samples.error();
  EXPECT_EQ(*samples, std::vector<float>{0.25f});
}

// Each damaged header must give its own message, compared as exact text, so rewording a parser
// error means changing this table.
TEST(WavCodec, RefusesDamagedAndUnsupportedHeaders) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  auto fmt16 = [] { return RiffBuilder().pcm_fmt(1, 1, 8000, 16, 2); };
  // Byte 8 is the first byte of the WAVE id. Changing it leaves a RIFF file of another form.
  Bytes not_wave = RiffBuilder().bytes;
  not_wave[8] = std::byte{'A'};
  // The data chunk announces 100 bytes, but only 2 follow.
  Bytes truncated_data = fmt16().id("data").u32(100).raw({0, 0}).bytes;
  const Case cases[] = {
      {"short", hex({'R', 'I', 'F', 'F'}), "not a WAV file (too short)"},
      {"not wave", not_wave, "not a RIFF/WAVE file"},
      {"no chunks", RiffBuilder().bytes, "WAV file has no format chunk"},
      {"no data", fmt16().bytes, "WAV file has no data chunk"},
      {"data first", RiffBuilder().data({0, 0}).pcm_fmt(1, 1, 8000, 16, 2).bytes,
       "WAV data chunk comes before its format chunk"},
      {"fmt short", RiffBuilder().id("fmt ").u32(14).u16(1).u16(1).u32(8000).u32(0).u16(2).bytes,
       "WAV format chunk is damaged"},
      {"fmt past end", RiffBuilder().id("fmt ").u32(400).u16(1).u16(1).bytes,
       "WAV format chunk is damaged"},
      {"data past end", truncated_data, "WAV data chunk runs past the end of the file"},
      {"bits 0", RiffBuilder().pcm_fmt(1, 1, 8000, 0, 1).data({0}).bytes,
       "unsupported integer WAV bit depth"},
      {"bits 33", RiffBuilder().pcm_fmt(1, 1, 8000, 33, 5).data({0}).bytes,
       "unsupported integer WAV bit depth"},
      {"float 64", RiffBuilder().pcm_fmt(3, 1, 8000, 64, 8).data({0}).bytes,
       "unsupported WAV float bit depth"},
      {"adpcm", RiffBuilder().pcm_fmt(2, 1, 8000, 4, 1).data({0}).bytes,
       "unsupported WAV encoding (format tag 2)"},
      {"align", RiffBuilder().pcm_fmt(1, 2, 8000, 16, 2).data({0}).bytes,
       "WAV block alignment does not match its format"},
      {"ext short",
       RiffBuilder()
           .id("fmt ")
           .u32(18)
           .u16(0xFFFE)
           .u16(1)
           .u32(8000)
           .u32(0)
           .u16(2)
           .u16(16)
           .u16(0)
           .bytes,
       "WAV extensible format chunk is too short"},
      {"ext guid", RiffBuilder().extensible_fmt(1, 16, 16, 2).data({0, 0}).bytes,
       "unsupported WAV sub-format"},
      {"ext valid", RiffBuilder().extensible_fmt(1, 16, 17, 1).data({0, 0}).bytes,
       "WAV valid bits do not fit the sample container"},
  };
  for (const auto& c : cases) {
    const auto result = decode(c.bytes);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

// The cap is checked against the sample count from the header before decoding. Five one-byte
// samples pass with a cap of 5 and fail with 4, and the message names both numbers.
TEST(WavCodec, RefusesMoreSamplesThanTheCapBeforeAllocating) {
  const Bytes bytes = RiffBuilder().pcm_fmt(1, 1, 8000, 8, 1).data({1, 2, 3, 4, 5}).bytes;
  EXPECT_TRUE(decode(bytes, 5).ok());
  EXPECT_EQ(decode(bytes, 4).error(), "WAV is too large to load (5 samples, at most 4)");
}

// 5000 empty chunks precede a valid fmt chunk. The parser stops walking before it reaches fmt and
// reports it missing, so the number of chunks walked is bounded.
TEST(WavCodec, EndlessChunkChainsStop) {
  auto b = RiffBuilder();
  for (int i = 0; i < 5000; ++i) b.id("pad ").u32(0);
  b.pcm_fmt(1, 1, 8000, 8, 1).data({128});
  EXPECT_EQ(decode(b.bytes).error(), "WAV file has no format chunk");
}

}  // namespace
}  // namespace quorvane

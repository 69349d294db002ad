// ctest-labels: unit asan
#include "src/export/wav_codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using Bytes = std::vector<std::byte>;

// Builds RIFF files chunk by chunk, with the lengths a hostile file would choose.
struct RiffBuilder {
  Bytes bytes;
  RiffBuilder() { id("RIFF").u32(0).id("WAVE"); }
  RiffBuilder& id(const char* four) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::byte>(four[i]));
    return *this;
  }
  RiffBuilder& u16(unsigned v) {
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  RiffBuilder& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  RiffBuilder& raw(std::initializer_list<int> values) {
    for (int v : values) bytes.push_back(static_cast<std::byte>(v));
    return *this;
  }
  RiffBuilder& pcm_fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                       unsigned block_align) {
    return id("fmt ")
        .u32(16)
        .u16(tag)
        .u16(channels)
        .u32(rate)
        .u32(rate * block_align)
        .u16(block_align)
        .u16(bits);
  }
  RiffBuilder& extensible_fmt(unsigned channels, unsigned container, unsigned valid,
                              std::uint32_t code) {
    const unsigned align = channels * container / 8;
    id("fmt ").u32(40).u16(0xFFFE).u16(channels).u32(48000).u32(48000 * align).u16(align);
    u16(container).u16(22).u16(valid).u32(3).u32(code);
    return raw({0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  }
  RiffBuilder& data(std::initializer_list<int> payload) {
    id("data").u32(static_cast<std::uint32_t>(payload.size()));
    return raw(payload);
  }
};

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

TEST(WavCodec, FloatStereoHeaderIsThePinned68ByteExtensibleForm) {
  VectorSink sink;
  auto writer = WavWriter::create(sink, {2, 48000, 32, WavSampleFormat::Float}, 2);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->write_float(std::vector<float>{0.5f, -1.0f}).ok());
  ASSERT_TRUE(writer->finish().ok());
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
  EXPECT_EQ(wav_header_size({2, 48000, 32, WavSampleFormat::Float}), 68u);
}

TEST(WavCodec, SmallIntegerFormatsUseThe44BytePcmHeaderAndOddDataIsPadded) {
  VectorSink sink;
  auto writer = WavWriter::create(sink, {1, 8000, 8, WavSampleFormat::Int}, 3);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->write_int(std::vector<std::int32_t>{-128, 0, 127}).ok());
  ASSERT_TRUE(writer->finish().ok());
  const Bytes expected = hex({
      'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',  //
      'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,    // PCM, mono
      0x40, 0x1F, 0,   0,   0x40, 0x1F, 0, 0, 1,    0,    8,    0,    // 8000 Hz, 8 bits
      'd',  'a',  't', 'a', 3,    0,    0, 0, 0x00, 0x80, 0xFF, 0x00  // data and its pad byte
  });
  EXPECT_EQ(sink.bytes(), expected);
  EXPECT_EQ(wav_header_size({2, 8000, 16, WavSampleFormat::Int}), 44u);
  EXPECT_EQ(wav_header_size({2, 8000, 24, WavSampleFormat::Int}), 68u);
  EXPECT_EQ(wav_header_size({3, 8000, 16, WavSampleFormat::Int}), 68u);
}

TEST(WavCodec, WriterRefusesFormatsAndCountsItCannotDescribe) {
  VectorSink sink;
  const WavFormat refused[] = {{1, 48000, 12, WavSampleFormat::Int},
                               {1, 48000, 64, WavSampleFormat::Float},
                               {1, 48000, 16, WavSampleFormat::Float},
                               {0, 48000, 16, WavSampleFormat::Int}};
  for (const auto& f : refused) EXPECT_FALSE(WavWriter::create(sink, f, 1).ok());
  EXPECT_FALSE(WavWriter::create(sink, {2, 48000, 32, WavSampleFormat::Float}, 1ull << 30).ok());
  EXPECT_TRUE(sink.bytes().empty());

  auto writer = WavWriter::create(sink, {1, 48000, 16, WavSampleFormat::Int}, 2);
  ASSERT_TRUE(writer.ok());
  EXPECT_FALSE(writer->write_float(std::vector<float>{0.0f}).ok());
  EXPECT_FALSE(writer->write_int(std::vector<std::int32_t>{1, 2, 3}).ok());
  ASSERT_TRUE(writer->write_int(std::vector<std::int32_t>{1}).ok());
  EXPECT_EQ(writer->finish().error(), "fewer samples than the WAV header announced");
}

TEST(WavCodec, EveryWrittenFormatReadsBackWithItsScale) {
  struct Case {
    unsigned bits;
    std::int32_t low, high;
  };
  for (const Case c : {Case{8, -128, 127}, Case{16, -32768, 32767}, Case{24, -8388608, 8388607},
                       Case{32, std::numeric_limits<std::int32_t>::min(), 0x7FFFFF80}}) {
    for (unsigned channels : {1u, 2u}) {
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
      const float scale = std::ldexp(1.0f, -static_cast<int>(c.bits - 1));
      ASSERT_EQ(samples->size(), ints.size());
      for (std::size_t i = 0; i < ints.size(); ++i) {
        EXPECT_EQ((*samples)[i], static_cast<float>(ints[i]) * scale) << c.bits << " " << i;
      }
    }
  }
}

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

TEST(WavCodec, SkipsForeignChunksAndTheirPadBytes) {
  auto b = RiffBuilder();
  b.id("LIST").u32(3).raw({1, 2, 3, 0});  // odd size, padded
  b.pcm_fmt(3, 1, 48000, 32, 4).id("fact").u32(4).u32(1);
  b.data({0x00, 0x00, 0x80, 0x3E}).id("junk").u32(0);
  const auto samples = decode(b.bytes);
  ASSERT_TRUE(samples.ok()) << samples.error();
  EXPECT_EQ(*samples, std::vector<float>{0.25f});
}

TEST(WavCodec, RefusesDamagedAndUnsupportedHeaders) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  auto fmt16 = [] { return RiffBuilder().pcm_fmt(1, 1, 8000, 16, 2); };
  Bytes not_wave = RiffBuilder().bytes;
  not_wave[8] = std::byte{'A'};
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

TEST(WavCodec, RefusesMoreSamplesThanTheCapBeforeAllocating) {
  const Bytes bytes = RiffBuilder().pcm_fmt(1, 1, 8000, 8, 1).data({1, 2, 3, 4, 5}).bytes;
  EXPECT_TRUE(decode(bytes, 5).ok());
  EXPECT_EQ(decode(bytes, 4).error(), "WAV is too large to load (5 samples, at most 4)");
}

TEST(WavCodec, EndlessChunkChainsStop) {
  auto b = RiffBuilder();
  for (int i = 0; i < 5000; ++i) b.id("pad ").u32(0);
  b.pcm_fmt(1, 1, 8000, 8, 1).data({128});
  EXPECT_EQ(decode(b.bytes).error(), "WAV file has no format chunk");
}

}  // namespace
}  // namespace quorvane

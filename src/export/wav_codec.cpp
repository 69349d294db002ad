/*
 * Parses, decodes and encodes RIFF/WAVE audio of integer PCM or 32-bit IEEE float samples, in the
 * short or the extensible format chunk. parse_wav walks the chunks of a ByteSource until it finds
 * the first "fmt " chunk and then a "data" chunk, returning a WavLayout with the format, container
 * width and byte range of the samples. decode_wav_samples reads that range block by block and
 * scales each sample to float. WavWriter::create checks a format and writes the whole header up
 * front with sizes derived from the announced sample count. The writer then takes exactly that
 * many samples through write_float or write_int, and finish adds the pad byte of an odd-sized data
 * chunk.
 */
#include "src/export/wav_codec.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace quorvane {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagIeeeFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint32_t kPcmFmtSize = 16;
// 40 bytes are the 16 common bytes, a 2-byte extension size, and 22 extension bytes: valid bits at
// 18, channel mask at 20, and the sub-format code at 24 with its 12-byte tail at 28.
constexpr std::uint32_t kExtensibleFmtSize = 40;
// A real file has a handful of chunks; a chunk walk that goes on for longer than this is a
// damaged or hostile file spinning us through its bytes eight at a time.
constexpr int kMaxChunks = 4096;
// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT share every byte after their leading 32-bit code.
constexpr std::array<std::uint8_t, 12> kSubFormatTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                         0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads little-endian: the bytes 0x34 0x12 give 0x1234.
std::uint16_t le16(const std::byte* p) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) |
                                    (std::to_integer<unsigned>(p[1]) << 8));
}

std::uint32_t le32(const std::byte* p) {
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}

// Only the four identifier characters are compared, never the terminating zero of `id`.
bool has_id(const std::byte* p, const char (&id)[5]) {
  return std::memcmp(p, id, 4) == 0;
}

// container_bytes is the stored sample width. format.bits_per_sample holds the valid bits, which
// can be fewer.
struct FmtChunk {
  WavFormat format;
  std::uint16_t container_bytes = 0;
};

// `p` must hold 40 bytes. parse_wav zero-fills what a shorter chunk lacks, and the extensible
// fields are read only after `size` shows they exist. The byte rate at offset 8 is not checked.
kovra::Result<FmtChunk> parse_fmt(const std::byte* p, std::uint32_t size) {
  std::uint16_t tag = le16(p);
  const std::uint16_t channels = le16(p + 2);
  const std::uint32_t rate = le32(p + 4);
  const std::uint16_t block_align = le16(p + 12);
  const std::uint16_t container_bits = le16(p + 14);
  std::uint16_t valid_bits = container_bits;

  if (tag == kTagExtensible) {
    // The chunk must reach 40 bytes, and its extension size must cover the 22 extension bytes.
    if (size < kExtensibleFmtSize || le16(p + 16) < 22) {
      return kovra::Error{"WAV extensible format chunk is too short"};
    }
    if (std::memcmp(p + 28, kSubFormatTail.data(), kSubFormatTail.size()) != 0) {
      return kovra::Error{"unsupported WAV sub-format"};
    }
    const std::uint32_t code = le32(p + 24);
    if (code != kTagPcm && code != kTagIeeeFloat) return kovra::Error{"unsupported WAV sub-format"};
    tag = static_cast<std::uint16_t>(code);
    // A declared value of 0 means every container bit is valid.
    if (const std::uint16_t declared = le16(p + 18); declared != 0) valid_bits = declared;
    // For example, 20 valid bits in a 24-bit container pass, while a 20-bit container or 32 valid
    // bits in 24 are refused.
    if (container_bits % 8 != 0 || valid_bits > container_bits) {
      return kovra::Error{"WAV valid bits do not fit the sample container"};
    }
  }

  FmtChunk out;
  out.format.channels = channels;
  out.format.sample_rate = rate;
  out.format.bits_per_sample = valid_bits;
  if (tag == kTagIeeeFloat) {
    if (container_bits != 32 || valid_bits != 32)
      return kovra::Error{"unsupported WAV float bit depth"};
    out.format.sample_format = WavSampleFormat::Float;
  } else if (tag == kTagPcm) {
    if (valid_bits < 1 || valid_bits > 32 || container_bits > 32) {
      return kovra::Error{"unsupported integer WAV bit depth"};
    }
    out.format.sample_format = WavSampleFormat::Int;
  } else {
    return kovra::Error{"unsupported WAV encoding (format tag " + std::to_string(tag) + ")"};
  }
  // Rounds up: 24 bits take 3 bytes, and 12 bits take 2.
  out.container_bytes = static_cast<std::uint16_t>((container_bits + 7) / 8);
  // Stereo 24-bit must have a block_align of 6. A zero channel count skips this check and is left
  // for the caller to refuse.
  if (channels != 0 && block_align != static_cast<std::uint32_t>(channels) * out.container_bytes) {
    return kovra::Error{"WAV block alignment does not match its format"};
  }
  return out;
}

// For example, 20 bits need 3 bytes.
std::uint16_t fewest_bytes(unsigned bits) {
  return static_cast<std::uint16_t>((bits + 7) / 8);
}

// Little-endian integer stored in `bytes` bytes, sign taken from its top bit.
std::int32_t signed_le(const std::byte* p, unsigned bytes) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= std::to_integer<std::uint32_t>(p[i]) << (8 * i);
  // For 3 bytes FF FF FF, v is 0xFFFFFF. Shifted left by 8 it becomes 0xFFFFFF00, and shifting the
  // signed value right by 8 keeps the sign, giving -1. Four bytes need no shift.
  const unsigned shift = 32 - 8 * bytes;
  return static_cast<std::int32_t>(v << shift) >> shift;
}

}  // namespace

std::uint32_t wav_header_size(const WavFormat& f, std::uint16_t container_bytes) {
  // The short form has one depth field, which readers take as whole bytes per sample (some as
  // packed bits); valid bits short of their container need the extensible form to say so.
  const std::uint16_t container =
      container_bytes != 0 ? container_bytes : fewest_bytes(f.bits_per_sample);
  // The short form is chosen only for integer samples of at most 16 bits in at most two channels,
  // filling their container exactly. So 16-bit stereo gives 44 bytes, while 24-bit mono or 12 bits
  // in 2 bytes give 68.
  const bool pcm_form = f.sample_format == WavSampleFormat::Int && f.bits_per_sample <= 16 &&
                        f.channels <= 2 && f.bits_per_sample == container * 8u;
  return 12 + 8 + (pcm_form ? kPcmFmtSize : kExtensibleFmtSize) + 8;
}

kovra::Result<WavLayout> parse_wav(ByteSource& source) {
  const std::uint64_t size = source.size();
  std::array<std::byte, 12> riff{};
  // Comparing against 12 first also keeps `size - offset` below from wrapping.
  if (size < riff.size()) return kovra::Error{"not a WAV file (too short)"};
  if (auto st = source.read_at(0, riff); !st) return kovra::Error{st.error()};
  if (!has_id(riff.data(), "RIFF") || !has_id(riff.data() + 8, "WAVE")) {
    return kovra::Error{"not a RIFF/WAVE file"};
  }

  std::optional<FmtChunk> fmt;
  std::uint64_t offset = 12;
  // Each step leaves offset below size, so `size - offset` never wraps. The walk stops after
  // kMaxChunks chunks or when fewer than 8 bytes remain for a chunk header.
  for (int chunk = 0; chunk < kMaxChunks && size - offset >= 8; ++chunk) {
    std::array<std::byte, 8> header{};
    if (auto st = source.read_at(offset, header); !st) return kovra::Error{st.error()};
    const std::uint64_t body = offset + 8;
    const std::uint32_t chunk_size = le32(header.data() + 4);
    const std::uint64_t available = size - body;

    // Only the first format chunk counts; any later one is skipped like an unknown chunk.
    if (has_id(header.data(), "fmt ") && !fmt) {
      if (chunk_size < kPcmFmtSize || chunk_size > available) {
        return kovra::Error{"WAV format chunk is damaged"};
      }
      std::array<std::byte, kExtensibleFmtSize> bytes{};
      // At most 40 bytes are read, so the bytes of a longer chunk past 40 are ignored.
      const auto take = std::min<std::uint32_t>(chunk_size, kExtensibleFmtSize);
      if (auto st = source.read_at(body, std::span(bytes).first(take)); !st) {
        return kovra::Error{st.error()};
      }
      auto parsed = parse_fmt(bytes.data(), chunk_size);
      if (!parsed) return kovra::Error{parsed.error()};
      fmt = parsed.value();
    } else if (has_id(header.data(), "data")) {
      if (!fmt) return kovra::Error{"WAV data chunk comes before its format chunk"};
      if (chunk_size > available)
        return kovra::Error{"WAV data chunk runs past the end of the file"};
      WavLayout layout;
      layout.format = fmt->format;
      layout.container_bytes = fmt->container_bytes;
      layout.data_offset = body;
      // The byte count need not be a multiple of the sample width; decoding drops the remainder.
      layout.data_bytes = chunk_size;
      return layout;
    }
    // Chunks are padded to an even size; the pad of the last chunk may be missing.
    const std::uint64_t step = std::uint64_t{chunk_size} + (chunk_size & 1u);
    if (step >= available) break;
    offset = body + step;
  }
  return kovra::Error{fmt ? "WAV file has no data chunk" : "WAV file has no format chunk"};
}

kovra::Result<std::vector<float>> decode_wav_samples(ByteSource& source, const WavLayout& layout,
                                                     std::uint64_t max_samples,
                                                     const ProgressSpan& progress) {
  const unsigned width = layout.container_bytes;
  if (width < 1 || width > 4) return kovra::Error{"unsupported WAV sample container"};
  // The layout is checked again against the source, so a layout that does not fit is refused
  // before any read.
  if (layout.data_offset > source.size() ||
      layout.data_bytes > source.size() - layout.data_offset) {
    return kovra::Error{"WAV data chunk runs past the end of the file"};
  }
  // For example, 7 bytes at width 2 give 3 samples, and the trailing byte is ignored.
  const std::uint64_t count = layout.data_bytes / width;
  if (count > max_samples) {
    return kovra::Error{"WAV is too large to load (" + std::to_string(count) +
                        " samples, at most " + std::to_string(max_samples) + ")"};
  }
  const bool is_float = layout.format.sample_format == WavSampleFormat::Float;
  if (is_float && width != 4) return kovra::Error{"unsupported WAV float bit depth"};
  // Width 2 scales by 1/32768 and width 1 by 1/128. Values with fewer valid bits sit in the top of
  // their container, so scaling by the container keeps them in [-1, 1). The float path does not
  // use the scale.
  const float scale = 1.0f / static_cast<float>(std::uint64_t{1} << (8 * width - 1));

  std::vector<float> samples(static_cast<std::size_t>(count));
  std::array<std::byte, 65536> block{};  // a whole number of 1-, 2-, 3- and 4-byte samples
  // 65536 is rounded down to 65532 bytes, a multiple of 12, giving 65532, 32766, 21844 or 16383
  // samples per block for widths 1 to 4.
  const std::uint64_t per_block = block.size() / 12 * 12 / width;
  for (std::uint64_t first = 0; first < count; first += per_block) {
    // About every 16 MiB of file.
    if (first % (256 * per_block) == 0 && !progress.report(first, count)) {
      return kovra::Error{std::string(kWorkCancelled)};
    }
    const std::uint64_t n = std::min(per_block, count - first);
    const auto bytes = std::span(block).first(static_cast<std::size_t>(n * width));
    if (auto st = source.read_at(layout.data_offset + first * width, bytes); !st) {
      return kovra::Error{st.error()};
    }
    float* out = samples.data() + first;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::byte* p = bytes.data() + i * width;
      if (is_float) {
        out[i] = std::bit_cast<float>(le32(p));
      } else if (width == 1) {
        // 8-bit samples are unsigned around 128, so byte 0 reads as -1.0 and byte 255 as 127/128.
        out[i] = static_cast<float>(std::to_integer<int>(p[0]) - 128) * scale;
      } else {
        out[i] = static_cast<float>(signed_le(p, width)) * scale;
      }
    }
  }
  return samples;
}

kovra::Result<WavWriter> WavWriter::create(ByteSink& sink, const WavFormat& format,
                                           std::uint64_t sample_count,
                                           std::uint16_t container_bytes) {
  const unsigned bits = format.bits_per_sample;
  const bool is_float = format.sample_format == WavSampleFormat::Float;
  const std::uint16_t container = container_bytes != 0 ? container_bytes : fewest_bytes(bits);
  if (format.channels == 0) return kovra::Error{"WAV writer needs at least one channel"};
  // A float format must be 32 bits in 4 bytes. An integer format must hold 1 to 32 bits in a
  // container at least as wide as the bits and at most 4 bytes.
  if (is_float ? bits != 32 || container != 4
               : bits < 1 || bits > 32 || container < fewest_bytes(bits) || container > 4) {
    return kovra::Error{"WAV writer does not support " + std::to_string(bits) + "-bit " +
                        (is_float ? "float" : "integer") + " samples in " +
                        std::to_string(container) + "-byte containers"};
  }
  const std::uint32_t header = wav_header_size(format, container);
  const std::uint64_t data_bytes = sample_count * container;
  const std::uint64_t block_align = std::uint64_t{format.channels} * container;
  const std::uint64_t byte_rate = std::uint64_t{format.sample_rate} * block_align;
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // The RIFF size is the header less 8, plus the data and its pad byte. For 16-bit stereo that is
  // 36 + data_bytes + pad, and it must fit in 32 bits.
  if (sample_count > kMax32 || header - 8 + data_bytes + (data_bytes & 1) > kMax32) {
    return kovra::Error{"clip is too large for a WAV file (RIFF sizes stop at 4 GiB)"};
  }
  // block_align has a 16-bit header field and byte_rate a 32-bit one.
  if (block_align > 0xFFFF || byte_rate > kMax32) {
    return kovra::Error{"WAV format is too wide to describe in its header"};
  }

  // 68 bytes hold the extensible header, the larger of the two forms.
  std::array<std::byte, 68> h{};
  std::size_t at = 0;
  auto put = [&](std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) h[at++] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
  };
  auto put_id = [&](const char(&id)[5]) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<std::byte>(id[i]);
  };
  // Chooses the form the same way wav_header_size does, since that function returns 44 only for
  // the short form.
  const bool pcm_form = header == 44;
  put_id("RIFF");
  put(header - 8 + data_bytes + (data_bytes & 1), 4);
  put_id("WAVE");
  put_id("fmt ");
  put(pcm_form ? kPcmFmtSize : kExtensibleFmtSize, 4);
  put(pcm_form ? kTagPcm : kTagExtensible, 2);
  put(format.channels, 2);
  put(format.sample_rate, 4);
  put(byte_rate, 4);
  put(block_align, 2);
  // The depth field gives the container's bits; the valid bits follow in the extension.
  put(container * 8u, 2);
  if (!pcm_form) {
    put(22, 2);
    put(bits, 2);
    const unsigned mask_bits = std::min<unsigned>(format.channels, 18);
    // Sets the lowest bits, one per channel, capped at 18, so stereo gives 0x3.
    put((std::uint64_t{1} << mask_bits) - 1, 4);
    put(is_float ? kTagIeeeFloat : kTagPcm, 4);
    for (const std::uint8_t b : kSubFormatTail) h[at++] = static_cast<std::byte>(b);
  }
  put_id("data");
  put(data_bytes, 4);

  if (auto st = sink.write(std::span(h).first(at)); !st) return kovra::Error{st.error()};
  WavWriter writer(sink, format, sample_count, container);
  // For example, 3 samples of 8-bit mono make 3 data bytes, so finish must add a pad byte.
  writer.odd_data_ = (data_bytes & 1) != 0;
  return writer;
}

// A batch that would exceed the announced count is refused before any of it is written, so the
// data never runs past the size in the header.
kovra::Status WavWriter::admit(std::size_t count) {
  if (count > remaining_) return kovra::Error{"more samples than the WAV header announced"};
  remaining_ -= count;
  return {};
}

kovra::Status WavWriter::write_float(std::span<const float> samples) {
  if (format_.sample_format != WavSampleFormat::Float)
    return kovra::Error{"WAV writer expects integers"};
  if (auto st = admit(samples.size()); !st) return st;
  std::array<std::byte, 4096> block{};
  while (!samples.empty()) {
    // Each block holds 1024 floats, stored as the little-endian bytes of their bit patterns.
    const std::size_t n = std::min(samples.size(), block.size() / 4);
    for (std::size_t i = 0; i < n; ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
      for (int b = 0; b < 4; ++b) block[i * 4 + b] = static_cast<std::byte>(bits >> (8 * b));
    }
    if (auto st = sink_->write(std::span(block).first(n * 4)); !st) return st;
    samples = samples.subspan(n);
  }
  return {};
}

kovra::Status WavWriter::write_int(std::span<const std::int32_t> samples) {
  if (format_.sample_format != WavSampleFormat::Int)
    return kovra::Error{"WAV writer expects floats"};
  if (auto st = admit(samples.size()); !st) return st;
  const unsigned width = container_bytes_;
  // For 20 valid bits in a 3-byte container, the shift is 4, which puts the value in the top bits
  // as decoding expects.
  const unsigned shift = 8 * width - format_.bits_per_sample;
  std::array<std::byte, 4096> block{};  // a multiple of 1, 2, 3 and 4 bytes would be 4092
  // A block holds 4092 / width samples, for example 1364 samples at 3 bytes.
  const std::size_t per_block = 4092 / width;
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), per_block);
    for (std::size_t i = 0; i < n; ++i) {
      auto v = static_cast<std::uint32_t>(samples[i]) << shift;
      // 8-bit samples are stored offset by 128, so -128 wraps to byte 0 and 127 becomes 255.
      if (width == 1) v += 128u;
      for (unsigned b = 0; b < width; ++b) {
        block[i * width + b] = static_cast<std::byte>((v >> (8 * b)) & 0xFFu);
      }
    }
    if (auto st = sink_->write(std::span(block).first(n * width)); !st) return st;
    samples = samples.subspan(n);
  }
  return {};
}

// The shortfall check comes first. Clearing odd_data_ means a second call writes no second pad
// byte.
kovra::Status WavWriter::finish() {
  if (remaining_ != 0) return kovra::Error{"fewer samples than the WAV header announced"};
  if (odd_data_) {
    const std::array<std::byte, 1> pad{};
    if (auto st = sink_->write(pad); !st) return st;
    odd_data_ = false;
  }
  return {};
}

}  // namespace quorvane

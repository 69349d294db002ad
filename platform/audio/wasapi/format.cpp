/*
 * Reads the engine's WAVEFORMATEX into a MixFormat and converts sample buffers between any
 * SampleFormat and 32-bit float. describe_mix_format first reduces an extensible format to its
 * plain tag. It then admits only float or PCM encodings whose frame size equals channels times
 * sample size. The two converters dispatch on the format to read_each or write_each with a
 * per-sample lambda. Every integer write goes through scaled, and the unsigned formats are the
 * signed result offset by half their range.
 */
#include "platform/audio/wasapi/format.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/numeric.hpp"

namespace kovra::audio::wasapi {

namespace {

// The sub-formats of the two uncompressed encodings: each is the base GUID of wave formats with
// the format tag in its first field.
constexpr GUID wave_subformat(WORD tag) {
  return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

template <typename T>
void read_each(const void* source, std::size_t samples, float* out, auto to_float) {
  const auto* bytes = static_cast<const unsigned char*>(source);
  for (std::size_t i = 0; i < samples; ++i) {
    T value;
    // Copied value by value because the byte buffer need not be aligned for T.
    std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
    out[i] = to_float(value);
  }
}

template <typename T>
void write_each(const float* source, std::size_t samples, void* out, auto from_float) {
  auto* bytes = static_cast<unsigned char*>(out);
  for (std::size_t i = 0; i < samples; ++i) {
    const T value = from_float(source[i]);
    std::memcpy(bytes + i * sizeof(T), &value, sizeof(T));
  }
}

// A float scaled to a signed range of `bits` bits, rounded and clamped; done in double so the
// 32- and 64-bit scales stay exact.
template <typename Int>
Int scaled(float x, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  const double max = scale - 1.0;
  const double v = std::round(static_cast<double>(x) * scale);
  // NaN is the only value unequal to itself; it writes zero, which the unsigned forms turn into
  // their centre.
  if (!(v == v)) return Int{0};
  // The container bits above `bits`: 8 for a 24-bit value in an int32, 0 for every other call.
  const int unused = static_cast<int>(sizeof(Int)) * 8 - bits;
  // Shifting the container's limits right by the spare bits gives the format's limits: 8388607 and
  // -8388608 for 24 bits. At 16 bits, x = 1.0 gives v = 32768, at or above 32767, so the result is
  // 32767; x = -1.0 gives -32768 exactly.
  if (v >= max) return static_cast<Int>(std::numeric_limits<Int>::max() >> unused);
  if (v <= -scale) return static_cast<Int>(std::numeric_limits<Int>::min() >> unused);
  // Only in-range values get here, e.g. x = 0.5 at 16 bits gives 16384.
  return saturate_cast<Int>(v);
}

}  // namespace

Result<MixFormat> describe_mix_format(const WAVEFORMATEX& format) {
  WORD tag = format.wFormatTag;
  // A cbSize of at least 22 means the extensible fields, SubFormat among them, are present; any
  // other subformat keeps the extensible tag and is refused below.
  if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    if (IsEqualGUID(extensible.SubFormat, wave_subformat(WAVE_FORMAT_IEEE_FLOAT))) {
      tag = WAVE_FORMAT_IEEE_FLOAT;
    } else if (IsEqualGUID(extensible.SubFormat, wave_subformat(WAVE_FORMAT_PCM))) {
      tag = WAVE_FORMAT_PCM;
    }
  }
  if (format.nChannels == 0 || format.nSamplesPerSec == 0) {
    return Error{"the audio engine reports an empty format"};
  }
  MixFormat mix{format.nChannels, format.nSamplesPerSec, SampleFormat::F32};
  const WORD bits = format.wBitsPerSample;
  // Packed 24-bit PCM, 16-bit float and every other combination land in the error branch.
  if (tag == WAVE_FORMAT_IEEE_FLOAT && (bits == 32 || bits == 64)) {
    mix.encoding = bits == 32 ? SampleFormat::F32 : SampleFormat::F64;
  } else if (tag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 32)) {
    mix.encoding = bits == 8    ? SampleFormat::U8
                   : bits == 16 ? SampleFormat::I16
                                : SampleFormat::I32;
  } else {
    return Error{"the audio engine mixes in a format this program cannot use (tag " +
                 std::to_string(tag) + ", " + std::to_string(bits) + " bits)"};
  }
  // Example: two channels of F32 need an nBlockAlign of 8; a header stating 6 is refused, since
  // the stream steps through engine buffers by this computed frame size.
  if (format.nBlockAlign != format.nChannels * sample_format_bytes(mix.encoding)) {
    return Error{"the audio engine reports an inconsistent frame size"};
  }
  return mix;
}

void samples_to_float(const void* source, SampleFormat format, std::size_t samples, float* out) {
  switch (format) {
    case SampleFormat::I8:
      return read_each<std::int8_t>(source, samples, out, [](std::int8_t s) { return s / 128.0f; });
    case SampleFormat::I16:
      // Signed formats divide by 2^(bits-1): int16 -32768 reads as -1.0 and 32767 as about
      // 0.99997.
      return read_each<std::int16_t>(source, samples, out,
                                     [](std::int16_t s) { return s / 32768.0f; });
    case SampleFormat::I24:
      // A sign-extended value in the int32 is expected; -8388608 reads as -1.0.
      return read_each<std::int32_t>(
          source, samples, out, [](std::int32_t s) { return static_cast<float>(s) / 8388608.0f; });
    case SampleFormat::I32:
      return read_each<std::int32_t>(source, samples, out, [](std::int32_t s) {
        // For 32 and 64 bits the integer is first rounded to float, then multiplied by an exact
        // power of two.
        return static_cast<float>(s) * std::ldexp(1.0f, -31);
      });
    case SampleFormat::I64:
      return read_each<std::int64_t>(source, samples, out, [](std::int64_t s) {
        return static_cast<float>(s) * std::ldexp(1.0f, -63);
      });
    case SampleFormat::U8:
      // Unsigned formats subtract the midpoint: 0 reads as -1.0, 128 as 0.0 and 255 as about
      // 0.992.
      return read_each<std::uint8_t>(source, samples, out,
                                     [](std::uint8_t s) { return (s - 128) / 128.0f; });
    case SampleFormat::U16:
      return read_each<std::uint16_t>(source, samples, out,
                                      [](std::uint16_t s) { return (s - 32768) / 32768.0f; });
    case SampleFormat::U24:
      return read_each<std::uint32_t>(source, samples, out, [](std::uint32_t s) {
        return static_cast<float>(static_cast<std::int32_t>(s) - 8388608) / 8388608.0f;
      });
    case SampleFormat::U32:
      return read_each<std::uint32_t>(source, samples, out, [](std::uint32_t s) {
        // Flipping the top bit turns offset binary into two's complement: 0x80000000 becomes 0,
        // and 0 becomes -2^31.
        return static_cast<float>(static_cast<std::int32_t>(s ^ 0x80000000u)) *
               std::ldexp(1.0f, -31);
      });
    case SampleFormat::U64:
      return read_each<std::uint64_t>(source, samples, out, [](std::uint64_t s) {
        return static_cast<float>(static_cast<std::int64_t>(s ^ (1ull << 63))) *
               std::ldexp(1.0f, -63);
      });
    case SampleFormat::F32:
      std::memcpy(out, source, samples * sizeof(float));
      return;
    case SampleFormat::F64:
      return read_each<double>(source, samples, out,
                               [](double s) { return static_cast<float>(s); });
  }
}

void samples_from_float(const float* source, std::size_t samples, SampleFormat format, void* out) {
  switch (format) {
    case SampleFormat::I8:
      return write_each<std::int8_t>(source, samples, out,
                                     [](float x) { return scaled<std::int8_t>(x, 8); });
    case SampleFormat::I16:
      return write_each<std::int16_t>(source, samples, out,
                                      [](float x) { return scaled<std::int16_t>(x, 16); });
    case SampleFormat::I24:
      return write_each<std::int32_t>(source, samples, out,
                                      [](float x) { return scaled<std::int32_t>(x, 24); });
    case SampleFormat::I32:
      return write_each<std::int32_t>(source, samples, out,
                                      [](float x) { return scaled<std::int32_t>(x, 32); });
    case SampleFormat::I64:
      return write_each<std::int64_t>(source, samples, out,
                                      [](float x) { return scaled<std::int64_t>(x, 64); });
    case SampleFormat::U8:
      return write_each<std::uint8_t>(source, samples, out, [](float x) {
        // -1.0 gives -128 + 128 = 0, +1.0 gives 127 + 128 = 255, and NaN gives 128.
        return static_cast<std::uint8_t>(scaled<std::int8_t>(x, 8) + 128);
      });
    case SampleFormat::U16:
      return write_each<std::uint16_t>(source, samples, out, [](float x) {
        return static_cast<std::uint16_t>(scaled<std::int16_t>(x, 16) + 32768);
      });
    case SampleFormat::U24:
      return write_each<std::uint32_t>(source, samples, out, [](float x) {
        // The result stays within 0 to 16777215, the low 24 bits of the word.
        return static_cast<std::uint32_t>(scaled<std::int32_t>(x, 24) + 8388608);
      });
    case SampleFormat::U32:
      return write_each<std::uint32_t>(source, samples, out, [](float x) {
        // The same top-bit flip as on reading, so 0.0 gives 0x80000000.
        return static_cast<std::uint32_t>(scaled<std::int32_t>(x, 32)) ^ 0x80000000u;
      });
    case SampleFormat::U64:
      return write_each<std::uint64_t>(source, samples, out, [](float x) {
        return static_cast<std::uint64_t>(scaled<std::int64_t>(x, 64)) ^ (1ull << 63);
      });
    case SampleFormat::F32:
      std::memcpy(out, source, samples * sizeof(float));
      return;
    case SampleFormat::F64:
      return write_each<double>(source, samples, out,
                                [](float x) { return static_cast<double>(x); });
  }
}

}  // namespace kovra::audio::wasapi

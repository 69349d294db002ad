/*
 * Gives each sample format its name and its byte width, picks a ten millisecond callback size, and
 * makes the request checks that every backend shares before it opens a stream.
 */
#include "platform/audio/backend.hpp"

#include <algorithm>

namespace kovra::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I24:
      return "I24";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U24:
      return "U24";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
  }
  // Reached only for a value outside the enumerators, since the switch returns for every named
  // format.
  return "?";
}

std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    // The 24-bit formats occupy a whole 32-bit word in a buffer, so they count as 4 bytes, not 3.
    case SampleFormat::I24:
    case SampleFormat::U24:
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  return 0;
}

std::uint32_t default_callback_frames(std::uint32_t sample_rate) {
  // 48000 Hz gives 480 frames and 44100 Hz gives 441; a rate below 100 Hz would give 0, so the
  // result is raised to 1.
  return std::max<std::uint32_t>(sample_rate / 100, 1);
}

// Checks run in order and the first failure is returned; an absent buffer_frames passes, and only
// a present 0 is refused.
Status check_stream_request(const StreamConfig& config, bool has_data_callback) {
  if (config.channels == 0) return Error{"a stream needs at least one channel"};
  if (config.sample_rate == 0) return Error{"a stream needs a sample rate above 0 Hz"};
  if (config.buffer_frames && *config.buffer_frames == 0) {
    return Error{"a buffer of 0 frames is not possible"};
  }
  if (!has_data_callback) return Error{"a stream needs a data callback"};
  return {};
}

}  // namespace kovra::audio

/*
 * Turns each device input buffer into float frames at the output rate and pushes them into the
 * capture ring. capture_data_callback picks the push_samples instance for the buffer's format;
 * push_samples reads each sample with to_float, builds frames, and either copies them straight
 * through (equal rates) or hands them to resample_and_push. The converter carries position,
 * next_output and the previous frame from one buffer to the next, so one stream's buffers must
 * reach it in order. build_input_stream moves a converter and an error sink into the device's
 * callbacks and starts the stream.
 */
#include "kovra-standalone/src/capture/input_stream.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kovra-standalone/src/base/devices.hpp"

namespace kovra::standalone {
namespace {

// Powers of two as exact floats.
constexpr float kInv2p7 = 1.0f / 128.0f;
constexpr float kInv2p15 = 1.0f / 32768.0f;
constexpr float kInv2p23 = 1.0f / 8388608.0f;
constexpr float kInv2p31 = 1.0f / 2147483648.0f;
constexpr float kInv2p63 = 1.0f / 9223372036854775808.0f;

float to_float(std::int8_t s) {
  return static_cast<float>(s) * kInv2p7;
}
float to_float(std::int16_t s) {
  return static_cast<float>(s) * kInv2p15;
}
float to_float(std::int32_t s) {
  return static_cast<float>(s) * kInv2p31;
}
float to_float(std::int64_t s) {
  return static_cast<float>(s) * kInv2p63;
}
float to_float(std::uint8_t s) {
  // Unsigned 8-bit is offset by 128: 0 gives -1.0, 128 gives 0.0, 255 gives 127/128.
  return static_cast<float>(static_cast<int>(s) - 128) * kInv2p7;
}
float to_float(std::uint16_t s) {
  return static_cast<float>(static_cast<int>(s) - 32768) * kInv2p15;
}
// Offset binary: flipping the top bit is the subtraction of 2^31 (2^63) without overflow.
float to_float(std::uint32_t s) {
  // Example: 0x80000000 becomes 0 and gives 0.0; 0 becomes INT32_MIN and gives -1.0.
  return static_cast<float>(static_cast<std::int32_t>(s ^ 0x80000000u)) * kInv2p31;
}
float to_float(std::uint64_t s) {
  return static_cast<float>(static_cast<std::int64_t>(s ^ 0x8000000000000000u)) * kInv2p63;
}
float to_float(float s) {
  return s;
}
float to_float(double s) {
  return static_cast<float>(s);
}

// The 24-bit formats carry their value in the low 24 bits of a 32-bit word.
struct I24Word {
  std::int32_t word;
};
struct U24Word {
  std::uint32_t word;
};
float to_float(I24Word s) {
  // Shifting the low 24 bits to the top and back (arithmetic shift) sign-extends bit 23.
  const auto top = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.word) << 8);
  // Example: word 0x00FFFFFF shifts to 0xFFFFFF00, which shifts back to -1 and gives -1/2^23,
  // whatever the top byte held.
  return static_cast<float>(top >> 8) * kInv2p23;
}
float to_float(U24Word s) {
  // The mask discards the top byte; 0x800000 is the midpoint and gives 0.0, 0 gives -1.0.
  return static_cast<float>(static_cast<std::int32_t>(s.word & 0xFFFFFFu) - 8388608) * kInv2p23;
}

// The first frame ever is pushed as output time 0. Each later frame advances position by one and
// emits every output whose time falls in (position - 1, position], weighted by its distance past
// the previous frame. Example, step 0.5: frame 0 is pushed and next_output is 0.5; frame 1 emits
// 0.5 (weight 0.5) and 1.0 (the frame itself), leaving next_output at 1.5. With step 2, only every
// second frame is emitted.
void resample_and_push(CaptureConverter& c, const CaptureFrame& cur, std::size_t width) {
  if (!c.have_previous) {
    c.ring->push(cur);
    c.have_previous = true;
    c.previous = cur;
    c.next_output = c.step;
    return;
  }
  c.position += 1.0;
  while (c.next_output <= c.position) {
    // The clamp keeps rounding in the running sums from producing a weight outside [0, 1].
    const auto w = static_cast<float>(std::clamp(c.next_output - (c.position - 1.0), 0.0, 1.0));
    if (w == 1.0f) {
      // The blend at weight 1 is the current frame. Computed, (cur - previous) + previous
      // loses the low bits of about one sample in ten (all of a quiet sample after a loud one).
      c.ring->push(cur);
    } else {
      CaptureFrame out{};
      for (std::size_t i = 0; i < width; ++i) {
        const float delta = cur[i] - c.previous[i];
        const float scaled = delta * w;
        out[i] = scaled + c.previous[i];
      }
      c.ring->push(out);
    }
    c.next_output += c.step;
  }
  c.previous = cur;
}

// `Raw` is how the sample sits in memory, `Sample` what it means. Samples are copied out of
// the byte run one by one, so the buffer needs no particular alignment.
template <typename Sample, typename Raw = Sample>
void push_samples(CaptureConverter& c, const std::byte* bytes, std::size_t count) {
  const std::size_t channels = c.device_channels;
  // A zero channel count would divide by zero below; such a converter pushes nothing.
  if (channels == 0) return;
  // Integer division drops a trailing partial frame: 7 samples of 2 channels make 3 frames.
  const std::size_t frames = count / channels;
  // Captured channels beyond the frame's slots are never filled.
  const std::size_t width = std::min(c.frame_channels, kCaptureFrameSlots);
  auto sample = [bytes](std::size_t index) {
    Raw raw;
    std::memcpy(&raw, bytes + index * sizeof(Raw), sizeof(Raw));
    return to_float(Sample{raw});
  };
  auto frame = [&](std::size_t f) {
    CaptureFrame cur{};
    const std::size_t first = f * channels;
    if (channels == 1) {
      // A mono device repeats its one sample in every captured channel.
      std::fill_n(cur.begin(), width, sample(first));
    } else {
      // Device channels beyond width are dropped; when the device has fewer, the remaining slots
      // stay zero.
      for (std::size_t i = 0; i < std::min(channels, width); ++i) cur[i] = sample(first + i);
    }
    return cur;
  };
  std::size_t f = 0;
  // The first frame of the stream goes through resample_and_push in both paths, so that the clock
  // state is set up.
  if (!c.have_previous && frames > 0) resample_and_push(c, frame(f++), width);
  if (c.step == 1.0) {
    // Equal rates: every device frame goes through as it is, which is what the blend gives at
    // weight 1, and the clocks move on by whole frames, exactly as frame by frame.
    const std::size_t through = frames - f;
    for (; f < frames; ++f) {
      const CaptureFrame cur = frame(f);
      c.ring->push(cur);
      // Only the last frame is kept as previous, since a later blend needs only that one.
      if (f + 1 == frames) c.previous = cur;
    }
    // Both clocks advance by the same whole count, so next_output stays exactly step ahead of
    // position, as frame-by-frame handling would leave it.
    c.position += static_cast<double>(through);
    c.next_output += static_cast<double>(through);
    return;
  }
  for (; f < frames; ++f) resample_and_push(c, frame(f), width);
}

template <typename Raw, typename Sample = Raw>
void push_span(CaptureConverter& c, std::span<const Raw> samples) {
  push_samples<Sample, Raw>(c, reinterpret_cast<const std::byte*>(samples.data()), samples.size());
}

}  // namespace

CaptureConverter make_capture_converter(std::shared_ptr<CaptureRing> ring,
                                        std::size_t device_channels, std::size_t frame_channels,
                                        double device_rate, double output_rate,
                                        audio::SampleFormat format) {
  CaptureConverter c;
  c.ring = std::move(ring);
  c.device_channels = device_channels;
  c.frame_channels = frame_channels;
  // Example: a 44100 Hz device feeding 48000 Hz output gives step 0.91875, so some device frames
  // produce two output frames.
  c.step = device_rate / output_rate;
  c.sample_format = format;
  return c;
}

void capture_push_i8(CaptureConverter& c, std::span<const std::int8_t> s) {
  push_span(c, s);
}
void capture_push_i16(CaptureConverter& c, std::span<const std::int16_t> s) {
  push_span(c, s);
}
void capture_push_i24(CaptureConverter& c, std::span<const std::int32_t> s) {
  push_span<std::int32_t, I24Word>(c, s);
}
void capture_push_i32(CaptureConverter& c, std::span<const std::int32_t> s) {
  push_span(c, s);
}
void capture_push_i64(CaptureConverter& c, std::span<const std::int64_t> s) {
  push_span(c, s);
}
void capture_push_u8(CaptureConverter& c, std::span<const std::uint8_t> s) {
  push_span(c, s);
}
void capture_push_u16(CaptureConverter& c, std::span<const std::uint16_t> s) {
  push_span(c, s);
}
void capture_push_u24(CaptureConverter& c, std::span<const std::uint32_t> s) {
  push_span<std::uint32_t, U24Word>(c, s);
}
void capture_push_u32(CaptureConverter& c, std::span<const std::uint32_t> s) {
  push_span(c, s);
}
void capture_push_u64(CaptureConverter& c, std::span<const std::uint64_t> s) {
  push_span(c, s);
}
void capture_push_f32(CaptureConverter& c, std::span<const float> s) {
  push_span(c, s);
}
void capture_push_f64(CaptureConverter& c, std::span<const double> s) {
  push_span(c, s);
}

void capture_data_callback(const audio::InputBuffer& buffer, CaptureConverter& c) {
  // A mismatched or empty buffer is dropped before any state changes, so the resampling clocks do
  // not advance.
  if (buffer.format != c.sample_format || buffer.data == nullptr) return;
  // A gap reported by the library is counted on the ring, and the buffer is still converted after
  // it.
  if (buffer.after_loss) c.ring->count_overrun();
  const auto* bytes = static_cast<const std::byte*>(buffer.data);
  const std::size_t n = buffer.samples;
  using audio::SampleFormat;
  switch (buffer.format) {
    case SampleFormat::I8:
      return push_samples<std::int8_t>(c, bytes, n);
    case SampleFormat::I16:
      return push_samples<std::int16_t>(c, bytes, n);
    case SampleFormat::I24:
      return push_samples<I24Word, std::int32_t>(c, bytes, n);
    case SampleFormat::I32:
      return push_samples<std::int32_t>(c, bytes, n);
    case SampleFormat::I64:
      return push_samples<std::int64_t>(c, bytes, n);
    case SampleFormat::U8:
      return push_samples<std::uint8_t>(c, bytes, n);
    case SampleFormat::U16:
      return push_samples<std::uint16_t>(c, bytes, n);
    case SampleFormat::U24:
      return push_samples<U24Word, std::uint32_t>(c, bytes, n);
    case SampleFormat::U32:
      return push_samples<std::uint32_t>(c, bytes, n);
    case SampleFormat::U64:
      return push_samples<std::uint64_t>(c, bytes, n);
    case SampleFormat::F32:
      return push_samples<float>(c, bytes, n);
    case SampleFormat::F64:
      return push_samples<double>(c, bytes, n);
  }
}

void capture_error_callback(const std::string& message, CaptureErrorSink& sink) {
  std::string text = "audio capture device error: " + message;
  // With a sender, the error goes to the worker as CaptureFailed; the send's result is ignored and
  // nothing is printed.
  if (sink.requests.has_value()) {
    (void)sink.requests->send(CaptureFailed{sink.source, sink.generation, std::move(text)});
    return;
  }
  warn_on_stderr(text);
}

Result<std::unique_ptr<audio::Stream>> build_input_stream(
    audio::Device& device, const InputConfig& config, std::size_t frame_channels,
    std::shared_ptr<CaptureRing> ring, CaptureErrorSink sink, double output_rate) {
  audio::StreamConfig stream_config;
  stream_config.channels = config.channels;
  stream_config.sample_rate = config.sample_rate;
  CaptureConverter converter =
      make_capture_converter(std::move(ring), config.channels, frame_channels,
                             static_cast<double>(config.sample_rate), output_rate, config.format);
  // The converter is moved into the data callback, so the stream owns it; the lambda is mutable
  // because each buffer updates its clocks and previous frame.
  auto stream = device.build_input_stream(
      stream_config, config.format,
      [converter = std::move(converter)](const audio::InputBuffer& buffer) mutable {
        capture_data_callback(buffer, converter);
      },
      [sink = std::move(sink)](const std::string& message) mutable {
        capture_error_callback(message, sink);
      });
  if (!stream) return Error{"could not build input stream: " + stream.error()};
  // A stream that does not start delivers nothing; calling the capture running would hide that.
  if (Status started = (*stream)->start(); !started) {
    return Error{"could not start input stream: " + started.error()};
  }
  return std::move(*stream);
}

}  // namespace kovra::standalone

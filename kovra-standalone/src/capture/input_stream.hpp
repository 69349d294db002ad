// The device input stream of the capture side: every device buffer, whatever its sample format,
// becomes 32-bit float CaptureFrames at the output stream's rate, pushed into the CaptureRing
// that the output callback drains. The 32-bit float step also serves desktop capture.
//
// Resampling is a straight-line blend of two consecutive device frames, taken at output times
// 0, step, 2 step, ... measured in device frames (step = device rate / output rate); the timing
// runs on across buffers. A blend at weight 1 is the current frame itself, so at equal rates
// every device frame goes through unchanged (and is copied through without the blend's
// arithmetic). Everything here runs on the audio library's input thread: no allocation, no
// lock, no blocking; a stream error, reported to the capture worker or printed, is the one
// exception.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kovra-standalone/src/capture/capture_control.hpp"
#include "kovra-standalone/src/capture/capture_ring.hpp"
#include "platform/audio/backend.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

// The data callback's state; one per stream, never shared.
struct CaptureConverter {
  std::shared_ptr<CaptureRing> ring;
  std::size_t device_channels = 0;  // samples per device frame
  std::size_t frame_channels = 0;   // the output stream's channels; the first 16 are filled
  double step = 1.0;                // device rate / output rate
  double position = 0.0;            // index of the newest device frame handled
  double next_output = 0.0;         // time of the next output frame, in device frames
  bool have_previous = false;
  CaptureFrame previous{};
  audio::SampleFormat sample_format = audio::SampleFormat::F32;
};

// A converter at the start of a stream.
CaptureConverter make_capture_converter(std::shared_ptr<CaptureRing> ring,
                                        std::size_t device_channels, std::size_t frame_channels,
                                        double device_rate, double output_rate,
                                        audio::SampleFormat format);

// The error callback's state.
struct CaptureErrorSink {
  // Present: failures go to the capture worker as CaptureFailed of `source` and `generation`,
  // and the worker reopens the source; absent: they are printed.
  std::optional<CaptureRequestSender> requests;
  std::uint64_t generation = 0;
  CaptureSource source = CaptureSource::DesktopOutput;
};

// The conversion step per format: converts the interleaved run (a trailing partial frame is
// dropped), resamples and force-pushes the frames into the converter's ring. A mono device
// fills every captured channel; device channels beyond the captured ones are dropped.
// Full scale maps to [-1, +1); nothing is clamped. The 24-bit formats read only the low 24 bits
// of their word: the backend leaves the top byte unspecified, so it is sign-extended (I24) or
// ignored (U24) rather than read as part of the value.
void capture_push_i8(CaptureConverter& converter, std::span<const std::int8_t> samples);
void capture_push_i16(CaptureConverter& converter, std::span<const std::int16_t> samples);
void capture_push_i24(CaptureConverter& converter, std::span<const std::int32_t> samples);
void capture_push_i32(CaptureConverter& converter, std::span<const std::int32_t> samples);
void capture_push_i64(CaptureConverter& converter, std::span<const std::int64_t> samples);
void capture_push_u8(CaptureConverter& converter, std::span<const std::uint8_t> samples);
void capture_push_u16(CaptureConverter& converter, std::span<const std::uint16_t> samples);
void capture_push_u24(CaptureConverter& converter, std::span<const std::uint32_t> samples);
void capture_push_u32(CaptureConverter& converter, std::span<const std::uint32_t> samples);
void capture_push_u64(CaptureConverter& converter, std::span<const std::uint64_t> samples);
void capture_push_f32(CaptureConverter& converter, std::span<const float> samples);
void capture_push_f64(CaptureConverter& converter, std::span<const double> samples);

// Runs the step of the buffer's format; a buffer in another format than the stream's is ignored.
void capture_data_callback(const audio::InputBuffer& buffer, CaptureConverter& converter);

// "audio capture device error: " and the library's text, to the worker or to standard error.
void capture_error_callback(const std::string& message, CaptureErrorSink& sink);

// The input stream's device configuration.
struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  audio::SampleFormat format = audio::SampleFormat::F32;
};

// Builds and starts an input stream on `device` that feeds `ring` with `frame_channels`-channel
// frames at `output_rate`. Destroying the stream stops it and its callbacks. Errors: "could not
// build input stream: " or "could not start input stream: " and the library's text.
Result<std::unique_ptr<audio::Stream>> build_input_stream(
    audio::Device& device, const InputConfig& config, std::size_t frame_channels,
    std::shared_ptr<CaptureRing> ring, CaptureErrorSink sink, double output_rate);

}  // namespace kovra::standalone

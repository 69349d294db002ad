// Shared-mode formats of the WASAPI backend. A shared-mode endpoint runs at its mix format (the
// audio engine's channel count, rate and sample encoding); streams run at exactly that channel
// count and rate, and the samples are converted here between the engine's encoding and the
// program's: output callbacks always see 32-bit float, input callbacks the format they asked for.
#pragma once

#include <windows.h>
// (mmreg.h needs the types of windows.h)
#include <mmreg.h>

#include <cstddef>
#include <cstdint>

#include "platform/audio/backend.hpp"
#include "platform/result.hpp"

namespace kovra::audio::wasapi {

struct MixFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // One of U8, I16, I32, F32, F64: the encodings an engine can mix in. A 24-bit engine format
  // in a 32-bit container holds its bits at the top, so it reads as I32.
  SampleFormat encoding = SampleFormat::F32;
};

// The engine's format as the program sees it; an error for encodings it cannot carry (packed
// 24-bit samples, compressed formats).
Result<MixFormat> describe_mix_format(const WAVEFORMATEX& format);

// `samples` values from one encoding to 32-bit float, full scale to [-1, +1): integers are
// divided by 2^(bits - 1), unsigned ones centred first.
void samples_to_float(const void* source, SampleFormat format, std::size_t samples, float* out);

// `samples` floats into any of the twelve formats: scaled by 2^(bits - 1), rounded, and
// saturated (+1.0 gives the largest value, NaN gives the centre); I24/U24 values sit in the low
// 24 bits of their 32-bit words.
void samples_from_float(const float* source, std::size_t samples, SampleFormat format, void* out);

}  // namespace kovra::audio::wasapi

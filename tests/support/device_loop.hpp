// Checks of a real audio backend: the names it lists, and sound through a device pair (a sine
// played on an output device while an input device that hears it, a sink's monitor, records).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/backend.hpp"
#include "tests/support/eventually.hpp"

namespace kovra::test {

// The names of a direction's devices, in the backend's order; every name must be readable.
inline std::vector<std::string> device_names(audio::Backend& backend, audio::Direction direction) {
  auto devices = backend.devices(direction);
  EXPECT_TRUE(devices.ok()) << devices.error();
  std::vector<std::string> names;
  if (!devices) return names;
  for (const auto& device : *devices) names.push_back(device->name().value());
  return names;
}

// One captured sample as a float, for the formats the loop tests record in.
inline float captured_sample(const audio::InputBuffer& buffer, std::size_t i) {
  switch (buffer.format) {
    case audio::SampleFormat::I16:
      return static_cast<float>(static_cast<const std::int16_t*>(buffer.data)[i]) / 32768.0f;
    case audio::SampleFormat::I24:
      return static_cast<float>(static_cast<const std::int32_t*>(buffer.data)[i]) / 8388608.0f;
    case audio::SampleFormat::U8:
      return static_cast<float>(static_cast<const std::uint8_t*>(buffer.data)[i] - 128) / 128.0f;
    case audio::SampleFormat::F64:
      return static_cast<float>(static_cast<const double*>(buffer.data)[i]);
    case audio::SampleFormat::F32:
      return static_cast<const float*>(buffer.data)[i];
    default:
      ADD_FAILURE() << "no reader for " << audio::sample_format_name(buffer.format);
      return 0.0f;
  }
}

struct SineLoop {
  std::vector<float> left;  // the recorded left channel, at least `seconds` of it
  int wrong_format = 0;     // buffers that came in another format than asked for
};

// Plays a stereo sine of `hz` and `amplitude` at 48 kHz on `player` and records `recorder` in
// `format` until `seconds` have come in; both streams are gone when it returns. Failures to
// build or start are reported as test failures (and an empty recording).
inline SineLoop record_sine_loop(audio::Device& player, audio::Device& recorder,
                                 audio::SampleFormat format, double hz, double amplitude,
                                 std::size_t seconds = 2) {
  constexpr std::uint32_t kRate = 48000;
  SineLoop result;
  double phase = 0.0;
  auto output = player.build_output_stream(
      audio::StreamConfig{2, kRate, std::nullopt},
      [&phase, hz, amplitude](std::span<float> samples) {
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
          samples[i] = samples[i + 1] = static_cast<float>(amplitude * std::sin(phase));
          phase += 2.0 * std::numbers::pi * hz / kRate;
        }
      },
      nullptr);
  if (!output.ok() || !(*output)->start().ok()) {
    ADD_FAILURE() << "the player did not start: " << (output.ok() ? "" : output.error());
    return result;
  }
  std::mutex lock;
  std::atomic<int> wrong_format{0};
  auto input = recorder.build_input_stream(
      audio::StreamConfig{2, kRate, std::nullopt}, format,
      [&](const audio::InputBuffer& buffer) {
        if (buffer.format != format) ++wrong_format;
        std::lock_guard guard(lock);
        for (std::size_t i = 0; i + 1 < buffer.samples; i += 2) {
          result.left.push_back(captured_sample(buffer, i));
        }
      },
      nullptr);
  if (!input.ok() || !(*input)->start().ok()) {
    ADD_FAILURE() << "the recorder did not start: " << (input.ok() ? "" : input.error());
    return result;
  }
  const bool full = eventually([&] {
    std::lock_guard guard(lock);
    return result.left.size() >= kRate * seconds;
  });
  input->reset();
  output->reset();
  EXPECT_TRUE(full) << "only " << result.left.size() << " frames came in";
  result.wrong_format = wrong_format;
  return result;
}

}  // namespace kovra::test

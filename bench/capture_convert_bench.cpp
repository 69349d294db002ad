// The capture side's conversion of one device buffer (480 stereo frames, 10 ms at 48 kHz) into
// CaptureFrames for a 48 kHz output stream: 32-bit float samples (desktop capture and most
// devices) and 16-bit ones, at the output rate (frames go through as they are) and at 44.1 kHz
// (every frame a blend of two). The output callback's side is the ring emptied after each
// buffer, as it is between device buffers; BM_CaptureRingOnly is the ring alone (the pushes and the
// emptying).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "kovra-standalone/src/capture/input_stream.hpp"

namespace kovra::standalone {
namespace {

constexpr std::size_t kFrames = 480;
constexpr double kOutputRate = 48000.0;

template <typename T>
std::vector<T> stereo_buffer() {
  std::vector<T> samples(2 * kFrames);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double x = 0.5 * std::sin(static_cast<double>(i) * 0.013);
    if constexpr (std::is_floating_point_v<T>) {
      samples[i] = static_cast<T>(x);
    } else {
      samples[i] = static_cast<T>(x * 32767.0);
    }
  }
  return samples;
}

void push(CaptureConverter& c, const std::vector<float>& s) {
  capture_push_f32(c, s);
}
void push(CaptureConverter& c, const std::vector<std::int16_t>& s) {
  capture_push_i16(c, s);
}

// Arguments: the device rate.
template <typename T>
void BM_CaptureConvert(benchmark::State& state) {
  const auto device_rate = static_cast<double>(state.range(0));
  auto ring = std::make_shared<CaptureRing>(kOutputRate);
  const auto format =
      std::is_same_v<T, float> ? audio::SampleFormat::F32 : audio::SampleFormat::I16;
  CaptureConverter converter = make_capture_converter(ring, 2, 2, device_rate, kOutputRate, format);
  const std::vector<T> buffer = stereo_buffer<T>();
  for (auto _ : state) {
    push(converter, buffer);
    ring->clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}
BENCHMARK(BM_CaptureConvert<float>)->Arg(48000)->Arg(44100);
BENCHMARK(BM_CaptureConvert<std::int16_t>)->Arg(48000)->Arg(44100);

void BM_CaptureRingOnly(benchmark::State& state) {
  auto ring = std::make_shared<CaptureRing>(kOutputRate);
  const CaptureFrame frame{};
  for (auto _ : state) {
    for (std::size_t f = 0; f < kFrames; ++f) ring->push(frame);
    ring->clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}
BENCHMARK(BM_CaptureRingOnly);

}  // namespace
}  // namespace kovra::standalone

// The host's own cost per device block: one output callback of 128 stereo frames with the
// recorder inside it, against the recorder's process alone on the same block. The difference is
// what the host adds (queues, scratch buffers, transport, chunking, routing).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kovra-standalone/src/audio/output_callback.hpp"
#include "src/plugin_instance.hpp"
#include "tests/support/output_handles.hpp"

namespace {

constexpr std::size_t kFrames = 128;
constexpr double kRate = 48000.0;

void BM_RecorderProcessAlone(benchmark::State& state) {
  quorvane::RecorderInstance recorder;
  (void)recorder.prepare(kRate, kFrames);
  // Both input channels hold the constant 0.25 on every frame.
  std::vector<std::vector<float>> inputs(2, std::vector<float>(kFrames, 0.25f));
  std::vector<std::vector<float>> outputs(2, std::vector<float>(kFrames));
  const std::vector<std::span<const float>> in{inputs[0], inputs[1]};
  const std::vector<std::span<float>> out{outputs[0], outputs[1]};
  const kovra::AudioBuffer buffer{in, out, 0, 0, kFrames};
  kovra::EventList events(256, 131072);
  kovra::EventList output_events(256, 131072);
  kovra::TransportInfo transport;
  const kovra::ProcessContext context{transport, output_events, kRate, kFrames};
  // Each pass processes the same block with the same event lists and an unchanged transport. Only
  // the recorder's own process call is timed, with none of the host's routing.
  for (auto _ : state) {
    recorder.process(buffer, events, context);
    benchmark::ClobberMemory();
  }
  // The items counted are frames, so the reported rate is frames per second: iterations × 128.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}
BENCHMARK(BM_RecorderProcessAlone);

void BM_OutputCallbackWithRecorder(benchmark::State& state) {
  auto instance = std::make_unique<quorvane::RecorderInstance>();
  (void)instance->prepare(kRate, kFrames);
  // The parameters are taken before the next line moves the instance into the handles.
  const auto params = instance->params();
  const auto handles = kovra::test::make_output_handles(std::move(instance), kRate);
  // Sets the shared transport to playing, so the timed callbacks run with a playing transport.
  handles.transport->playing = true;
  kovra::standalone::OutputCallbackState callback(handles, params, params->param_infos(), 2, 2, 2,
                                                  kRate);
  // The scratch buffers are sized for two inputs, two outputs and 128 frames before timing starts.
  kovra::standalone::prepare_scratch_buffers(callback.scratch, 2, 2, kFrames);
  // The device buffer holds one stereo block: 128 frames × 2 channels = 256 floats.
  std::vector<float> device(kFrames * 2);
  for (auto _ : state) {
    kovra::standalone::output_callback(device, callback);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}
BENCHMARK(BM_OutputCallbackWithRecorder);

}  // namespace

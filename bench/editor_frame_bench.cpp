// One whole editor frame at 1040 x 600: the GUI pass over all panels (header, live overview of
// the ring, clip editor with a loaded clip) and the tessellation into paint data, with a full
// stereo ring of 1, 5 or 20 minutes at 48 kHz. The write position moves every frame as it does
// while recording, so the overview's columns are recomputed each time. Arguments: ring minutes,
// and whether the overview shows the whole ring (1) or its default 512 frames per point (0).
// The cost must stay flat as the ring grows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "bench/recorded_ring.hpp"
#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "src/dsp/recorder.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/widgets/theme.hpp"
#include "tests/support/recording_host.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kRate = bench::kBenchRate;
constexpr float kWidth = 1040.0f;
constexpr float kHeight = 600.0f;

std::shared_ptr<RingStorage> ring_of(std::uint64_t minutes) {
  static std::map<std::uint64_t, std::shared_ptr<RingStorage>> rings;
  auto& ring = rings[minutes];
  if (!ring) ring = bench::full_stereo_ring(minutes);
  return ring;
}

void BM_EditorFrame(benchmark::State& state) {
  const auto minutes = static_cast<std::uint64_t>(state.range(0));
  const bool whole_ring = state.range(1) != 0;
  auto params = params_new();
  RecorderShared& shared = *params->shared;
  const auto ring = ring_of(minutes);
  shared.ring.store(ring);
  shared.sample_rate.store(static_cast<std::uint32_t>(kRate));
  shared.write_position.store(ring->capacity());
  testing::RecordingHost host(params);
  *host.meter = 0.25f;
  const kovra::EditorContext context = host.context();

  EditorState editor = open_editor_state(params);
  ClipBuffer clip;
  clip.channels = 2;
  clip.frames = 60 * kRate;
  clip.samples.resize(clip.frames * 2);
  for (std::size_t i = 0; i < clip.samples.size(); ++i) {
    clip.samples[i] = 0.4f * std::sin(static_cast<float>(i) * 0.002f);
  }
  clip.sample_rate = static_cast<std::uint32_t>(kRate);
  install_clip(editor, std::move(clip));
  set_status(editor, "editor clip restored");
  if (whole_ring) {
    editor.overview_frames_per_point = static_cast<double>(ring->capacity()) / 800.0;
  }

  kovra::gui::GuiContext gui;
  apply_editor_theme(gui.style());
  kovra::gui::install_font(gui, kovra::gui::editor_font_bytes());
  double time = 0.0;
  const auto pass = [&] {
    time += 1.0 / 30.0;
    kovra::gui::FrameInput input;
    input.width = kWidth;
    input.height = kHeight;
    input.time = time;
    auto paint = gui.run_pass(std::move(input), [&] { editor_update(editor, context); });
    benchmark::DoNotOptimize(paint);
  };
  pass();  // fonts baked, logo uploaded
  for (auto _ : state) {
    shared.write_position.fetch_add(1600);  // a frame's worth of recording
    pass();
  }
}
BENCHMARK(BM_EditorFrame)
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({20, 0})
    ->Args({1, 1})
    ->Args({5, 1})
    ->Args({20, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane

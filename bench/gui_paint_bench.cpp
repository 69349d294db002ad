// One paint of an editor frame whose draw list holds a full-width stereo waveform mesh (two
// channels, a min/max bar and an anti-aliased envelope per point column: more than 65,536
// vertices), on the GPU layer's first device (Mesa's software device on machines without a GPU).
// The frame is drawn offscreen at 1040 x 600 and read back, as a screenshot does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "kovra-gui-bridge/src/paint_renderer.hpp"
#include "platform/gpu/gpu.hpp"

namespace {

using namespace kovra;

void waveform_ui() {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1040, 600));
  ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (int channel = 0; channel < 2; ++channel) {
    const float mid = 150.0f + 250.0f * static_cast<float>(channel);
    std::vector<ImVec2> envelope;
    for (int x = 0; x < 1040; ++x) {
      const float t = static_cast<float>(x) * 0.05f;
      const float peak = 100.0f * std::fabs(std::sin(t) * std::cos(t * 0.13f));
      const auto fx = static_cast<float>(x);
      draw->AddRectFilled(ImVec2(fx, mid - peak), ImVec2(fx + 1, mid + peak),
                          IM_COL32(72, 96, 110, 255));
      envelope.emplace_back(fx + 0.5f, mid - peak);
    }
    for (int i = 0; i < 16; ++i) {
      draw->AddPolyline(envelope.data(), static_cast<int>(envelope.size()),
                        IM_COL32(150, 220, 232, 255), 0, 2.0f);
    }
  }
  ImGui::PushFont(gui::gui_font(gui::FontFamily::Monospace, 9));
  ImGui::Text("SOURCE · VIEW HOLD ▶ PLAY ■ STOP");
  ImGui::PopFont();
  ImGui::End();
}

void BM_PaintWaveformFrame(benchmark::State& state) {
  auto device = gpu::open_device(gpu::DeviceOptions{});
  if (!device) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  gui::GuiContext context;
  gui::install_font(context, gui::editor_font_bytes());
  auto frame = context.run_pass(gui::FrameInput{1040, 600, 1.0f, 0.0, {}, {}, {}}, waveform_ui);
  if (!frame) {
    state.SkipWithError(frame.error().c_str());
    return;
  }
  std::size_t vertices = 0;
  for (const auto& list : frame->lists) vertices += list.vertices.size();
  gui::PaintRenderer paint(**device);
  (void)paint.upload(frame->textures);
  static constexpr float kClear[4] = {0, 0, 0, 1};
  for (auto _ : state) {
    const gpu::UiPass pass = paint.prepare(frame->lists, 1.0f, 1040, 600, kClear);
    auto pixels = (*device)->draw_offscreen(pass, 1040, 600);
    benchmark::DoNotOptimize(pixels);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.SetLabel((*device)->adapter_name());
}
BENCHMARK(BM_PaintWaveformFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

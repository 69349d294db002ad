// Re-baking the font atlas of a GUI context (the editor font at every size, plus the fallback
// font's glyphs for the ideographs on screen), as the editor does when a text brings characters
// the atlas lacks. Arguments: on-demand characters, scale (percent).
#include <benchmark/benchmark.h>
#include <imgui_internal.h>

#include <string>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"

namespace {

using namespace kovra;

void BM_RebakeAtlas(benchmark::State& state) {
  const auto chars = static_cast<unsigned>(state.range(0));
  const float scale = static_cast<float>(state.range(1)) / 100.0f;
  std::string text;
  for (unsigned c = 0x4E00; c < 0x4E00 + chars; ++c) {
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, c);
    text += utf8;
    if (c % 32 == 31) text += '\n';
  }
  const auto ui = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1040, 600));
    ImGui::Begin("names", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetWindowFontScale(0.5f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::End();
  };
  gui::GuiContext context;
  gui::install_font(context, gui::editor_font_bytes());
  const gui::FrameInput input{1040, 600, scale, 0.0, {}, {}, {}};
  (void)context.run_pass(input, ui);  // meets the characters
  (void)context.run_pass(input, ui);  // bakes them
  std::size_t atlas_bytes = 0;
  for (auto _ : state) {
    gui::install_font(context, gui::editor_font_bytes());  // the next pass re-bakes
    auto frame = context.run_pass(input, ui);
    if (!frame) {
      state.SkipWithError(frame.error().c_str());
      return;
    }
    for (const auto& set : frame->textures.set) atlas_bytes = set.rgba.size();
  }
  state.counters["baked"] = static_cast<double>(context.on_demand_chars().size());
  state.counters["atlas_MB"] = static_cast<double>(atlas_bytes) / 1e6;
}
BENCHMARK(BM_RebakeAtlas)
    ->ArgsProduct({{0, 32, 256, 512}, {100, 200}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

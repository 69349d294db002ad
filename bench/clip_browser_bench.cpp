// The clip browser with many saved clips: one scan of the export folder (listing, metadata, sort,
// display texts and filter), and one browser frame between scans (GUI pass and tessellation of
// the browser panel alone). Argument: the number of clips in the folder. The scan grows with the
// folder; the frame must not, since only the rows in view are laid out.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "src/params.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/panels/clip_browser.hpp"
#include "src/ui/widgets/theme.hpp"
#include "tests/support/recording_host.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A folder of `count` clips with structured and unstructured names, made once per count and
// removed at exit.
class ClipFolder {
 public:
  static const fs::path& of(std::int64_t count) {
    static std::map<std::int64_t, ClipFolder> folders;
    auto found = folders.find(count);
    if (found == folders.end()) found = folders.emplace(count, ClipFolder(count)).first;
    return found->second.path_;
  }
  ClipFolder(const ClipFolder&) = delete;
  ClipFolder(ClipFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ~ClipFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }

 private:
  explicit ClipFolder(std::int64_t count) {
    std::string pattern = (fs::temp_directory_path() / "qr-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::string name = i % 2 == 0 ? "Take-" + std::to_string(i) +
                                                "__drums__loop__120bpm__F#-minor__" +
                                                std::to_string(i % 999 + 1) + ".wav"
                                          : "recording " + std::to_string(i) + ".wav";
      std::ofstream(path_ / name) << "x";
    }
  }
  fs::path path_;
};

void BM_ScanExportFolder(benchmark::State& bench) {
  ::setenv("QUORVANE_RECORDER_EXPORT_DIR", ClipFolder::of(bench.range(0)).c_str(), 1);
  EditorState state = editor_state_new();
  state.clip_list.search = "drums";
  const auto now = std::chrono::steady_clock::now();
  for (auto _ : bench) {
    refresh_clip_list(state, true, now);
    benchmark::DoNotOptimize(state.clip_list.visible.data());
  }
  bench.counters["clips"] = static_cast<double>(state.clip_list.entries.size());
}
BENCHMARK(BM_ScanExportFolder)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ClipBrowserFrame(benchmark::State& bench) {
  ::setenv("QUORVANE_RECORDER_EXPORT_DIR", ClipFolder::of(bench.range(0)).c_str(), 1);
  auto params = params_new();
  params->shared->audition_position.store(-1);
  testing::RecordingHost host(params);
  EditorState state = open_editor_state(params);
  FrameSnapshot snapshot;

  kovra::gui::GuiContext gui;
  kovra::gui::install_font(gui, kovra::gui::editor_font_bytes());
  apply_editor_theme(gui.style());
  double time = 0.0;
  const auto pass = [&] {
    kovra::gui::FrameInput input;
    input.width = 220.0f;
    input.height = 600.0f;
    input.time = time;
    time += 1e-5;  // the measured frames stay well inside one second: no rescan falls due
    gui.begin_frame(std::move(input));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(220, 600));
    ImGui::Begin("browser", nullptr, ImGuiWindowFlags_NoDecoration);
    clip_browser_panel(state, host.callbacks.get(), snapshot);
    ImGui::End();
    return gui.end_frame();
  };
  pass();  // the first frame scans
  for (auto _ : bench) {
    auto frame = pass();
    benchmark::DoNotOptimize(frame.lists.data());
  }
  bench.counters["clips"] = static_cast<double>(state.clip_list.entries.size());
}
BENCHMARK(BM_ClipBrowserFrame)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane

// The longest gap between two editor frames while the editor's long work runs on a 20-minute
// stereo clip at 48 kHz (460 MB of float samples): dropping its WAV file, LOAD IN EDITOR,
// preview, SAVE, writing it back over the imported file (SAVE FILE) and LUFS-I of the whole clip.
// The editor draws a frame every 16 ms as a window kept busy would (whole GUI pass, paint data
// included, no GPU), from the frame of the action until the frame that applied its result; the
// gap from the end of one frame to the end of the next includes the action itself.
// Argument 1: the work as a job on the task pool, as the program runs it; 0: on the editor's
// thread, as it ran before (the gap is then the whole action). Counters: max_gap_ms (goal: under
// 100 ms with jobs), max_frame_ms (the longest frame's own time, the action's included: what the
// gaps are apart from waiting for a processor on a busy machine, as the Idle run shows),
// max_frame_cpu_ms (its processor time), frames drawn, and work_s from the action to its result.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "src/dsp/recorder.hpp"
#include "src/export/folder.hpp"
#include "src/export/wav.hpp"
#include "src/ui/actions/clip_reads.hpp"
#include "src/ui/actions/drop_import.hpp"
#include "src/ui/actions/edit_actions.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/widgets/theme.hpp"
#include "tests/support/recording_host.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = std::size_t{20} * 60 * kRate;
constexpr auto kFramePeriod = std::chrono::milliseconds(16);

// Processor time of the calling thread: a frame's own work, without the time the thread waited
// for a processor on a busy machine.
Clock::duration thread_cpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ClipBuffer twenty_minutes() {
  ClipBuffer clip;
  clip.channels = 2;
  clip.frames = kFrames;
  clip.sample_rate = kRate;
  clip.source_end = kFrames;
  clip.samples.resize(kFrames * 2);
  for (std::size_t f = 0; f < kFrames; ++f) {
    const auto t = static_cast<float>(f);
    clip.samples[2 * f] = 0.3f * std::sin(t * 0.01f) * (0.5f + 0.5f * std::sin(t * 1e-5f));
    clip.samples[2 * f + 1] = 0.2f * std::sin(t * 0.013f);
  }
  return clip;
}

// The folder every run reads from and saves into, with the 20-minute file written once.
struct Files {
  testing::TempFolder folder;
  testing::ScopedEnv export_dir{"QUORVANE_RECORDER_EXPORT_DIR", folder.path().string()};
  fs::path take;
  Files() {
    auto saved = save_clip_as(folder.path(), twenty_minutes(), "long take");
    if (!saved) std::abort();
    take = *saved;
  }
};

Files& files() {
  static Files shared;
  return shared;
}

// Idle: no action, frames for as long as a drop takes; the gaps a busy machine causes anyway.
// LufsRange: LUFS-I of a 7:43 EDIT selection of the clip.
enum class Action { Idle, Drop, Load, Preview, Save, Overwrite, Lufs, LufsRange };

class Editor {
 public:
  explicit Editor(bool jobs) {
    shared_.sample_rate.store(kRate);
    if (jobs) host_.enable_editor_jobs();
    context_ = host_.context();
    apply_editor_theme(gui_.style());
    kovra::gui::install_font(gui_, kovra::gui::editor_font_bytes());
    pass();  // fonts baked, logo uploaded
  }

  EditorState& state() { return state_; }
  FrameSnapshot snapshot() const { return take_frame_snapshot(shared_); }
  const kovra::HostCallbacks* host() const { return host_.callbacks.get(); }

  void pass() {
    time_ += 1.0 / 60.0;
    kovra::gui::FrameInput input;
    input.width = 1040.0f;
    input.height = 600.0f;
    input.time = time_;
    auto paint = gui_.run_pass(std::move(input), [&] { editor_update(state_, context_); });
    benchmark::DoNotOptimize(paint);
  }

  // Draws until no job runs.
  void settle() {
    while (state_.job) {
      std::this_thread::sleep_for(kFramePeriod);
      pass();
    }
  }

 private:
  std::shared_ptr<RecorderParams> params_ = params_new();
  RecorderShared& shared_ = *params_->shared;
  testing::RecordingHost host_{params_};
  kovra::EditorContext context_;
  kovra::gui::GuiContext gui_;
  EditorState state_ = open_editor_state(params_);
  double time_ = 0.0;
};

void start(Editor& editor, Action action) {
  EditorState& state = editor.state();
  const fs::path& take = files().take;
  switch (action) {
    case Action::Idle:
      return;
    case Action::Drop:
      return start_clip_read(state, editor.host(), editor.snapshot(), ClipRead::Import, take);
    case Action::Load:
      return start_clip_read(state, editor.host(), editor.snapshot(), ClipRead::Load, take);
    case Action::Preview:
      return start_clip_read(state, editor.host(), editor.snapshot(), ClipRead::Preview, take);
    case Action::Save:
      return start_clip_save(state, editor.snapshot());
    case Action::Overwrite:
      return overwrite_imported_file(state);
    case Action::Lufs:
      return start_lufs_normalization(state, editor.host());
    case Action::LufsRange:
      state.edit_selection = FrameRange{kRate * 60, kRate * (60 + 7 * 60 + 43)};
      return start_lufs_normalization(state, editor.host());
  }
}

void BM_EditorJobFrameGap(benchmark::State& bench, Action action) {
  files();
  const bool jobs = bench.range(0) != 0;
  double worst_gap_ms = 0.0;
  double worst_frame_ms = 0.0;
  double worst_cpu_ms = 0.0;
  double work_s = 0.0;
  std::size_t frames = 0;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  for (auto _ : bench) {
    bench.PauseTiming();
    Editor editor(jobs);
    if (action != Action::Idle && action != Action::Drop && action != Action::Preview) {
      // A clip to save, write back or measure, or for LOAD IN EDITOR to replace: the 20-minute
      // file, imported.
      start(editor, Action::Drop);
      editor.settle();
      editor.pass();
    }
    bench.ResumeTiming();

    const auto begun = Clock::now();
    auto frame_cpu = thread_cpu();
    start(editor, action);
    // The action's own time counts into the first frame.
    auto frame_start = begun;
    auto last_end = begun;
    for (bool done = false; !done; ++frames) {
      done = action == Action::Idle ? Clock::now() - begun > std::chrono::seconds(3)
                                    : !editor.state().job;
      editor.pass();
      const auto end = Clock::now();
      worst_frame_ms = std::max(worst_frame_ms, ms(end - frame_start));
      worst_cpu_ms = std::max(worst_cpu_ms, ms(thread_cpu() - frame_cpu));
      worst_gap_ms = std::max(worst_gap_ms, ms(end - last_end));
      last_end = end;
      std::this_thread::sleep_until(end + kFramePeriod);
      frame_start = Clock::now();
      frame_cpu = thread_cpu();
    }
    work_s += std::chrono::duration<double>(last_end - begun).count();
    if (editor.state().status_is_error) bench.SkipWithError(editor.state().status.c_str());

    bench.PauseTiming();
    for (const auto& entry : fs::directory_iterator(files().folder.path())) {
      if (entry.path() != files().take) fs::remove(entry.path());
    }
    bench.ResumeTiming();
  }
  const auto runs = static_cast<double>(bench.iterations());
  bench.counters["max_gap_ms"] = worst_gap_ms;
  bench.counters["max_frame_ms"] = worst_frame_ms;
  bench.counters["max_frame_cpu_ms"] = worst_cpu_ms;
  bench.counters["frames"] = static_cast<double>(frames) / runs;
  bench.counters["work_s"] = work_s / runs;
}

void register_all() {
  const std::pair<const char*, Action> actions[] = {
      {"Idle", Action::Idle},         {"Drop", Action::Drop},
      {"LoadInEditor", Action::Load}, {"Preview", Action::Preview},
      {"Save", Action::Save},         {"Overwrite", Action::Overwrite},
      {"LufsI", Action::Lufs},        {"LufsIOfASelection", Action::LufsRange},
  };
  for (const auto& [name, action] : actions) {
    benchmark::RegisterBenchmark((std::string("BM_EditorJobFrameGap/") + name).c_str(),
                                 BM_EditorJobFrameGap, action)
        ->Arg(1)
        ->Arg(0)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

const bool registered = (register_all(), true);

}  // namespace
}  // namespace quorvane

// ctest-labels: unit tsan
// The editor's long work as jobs on the real task pool, in the whole editor frame: frames go on
// while a job runs and show its progress, conflicting actions are refused meanwhile, the result
// is applied when the job ends, a write holds back the end of the program, and a job the pool
// cannot take runs on the editor's thread. Also the actions that run as jobs end to end: SAVE,
// LUFS-I with its undo.
#include "src/ui/editor_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/path_text.hpp"
#include "platform/files/writes_in_progress.hpp"
#include "src/dsp/normalize.hpp"
#include "src/ui/actions/edit_actions.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/task_pool_env.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"
#include "tests/support/wav_files.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A job whose work reports what the test says and ends when the test lets it.
struct GatedWork {
  std::atomic<double> fraction{0.0};
  std::atomic<bool> go{false};
  std::atomic<bool> ran_on_worker{false};
  std::thread::id editor_thread = std::this_thread::get_id();

  EditorJob::Work work(std::string result) {
    return [this, result](const ProgressSpan& progress) {
      ran_on_worker = std::this_thread::get_id() != editor_thread;
      double told = -1.0;
      while (!go) {
        if (fraction != told) {
          told = fraction;
          progress.report(told);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return EditorJob::Finish(
          [result](EditorState& s, const kovra::HostCallbacks*) { set_status(s, result); });
    };
  }
};

class EditorJobs : public ::testing::Test, public testing::EditorRig {
 protected:
  void SetUp() override {
    shared.sample_rate.store(48000);
    install_clip(state, testing::ramp_clip(48000, 2));
  }
  void frame() { gui.frame(ui); }
  void run() {
    gui.run_until_idle(ui);
    finish_editor_job(ui);
  }
  // Frames until the status reads `text`.
  bool frames_until_status(const std::string& text) {
    return kovra::test::eventually([&] {
      frame();
      return state.status == text;
    });
  }
  void click(const char* label) {
    const auto item = gui.item(label);
    ASSERT_TRUE(item) << label;
    gui.click(item->rect.GetCenter().x, item->rect.GetCenter().y);
    gui.run_until_idle(ui);
  }
  void undo() {
    gui.modifiers.ctrl = gui.modifiers.command = true;
    gui.tap(kovra::gui::GuiKey::Z);
    gui.run_until_idle(ui);
    gui.modifiers = {};
  }
  void start_gated(JobEffect effect, bool writes = false) {
    start_editor_job(state, host.callbacks.get(),
                     std::make_shared<EditorJob>(effect, "working on take.wav",
                                                 "work failed: ", writes, gated.work("work done")));
  }

  GatedWork gated;
  testing::TempFolder folder;
  testing::ScopedExportDir export_dir{folder.path()};
  std::function<void()> ui = [this] { editor_update(state, context); };
};

TEST_F(EditorJobs, FramesGoOnWhileAJobRunsShowingItsProgressThenItsResult) {
  use_editor_jobs();
  frame();
  start_gated(JobEffect::KeepsClip);
  ASSERT_TRUE(state.job);
  EXPECT_EQ(state.status, "working on take.wav \u00b7 0%");
  gated.fraction = 0.4;
  ASSERT_TRUE(frames_until_status("working on take.wav \u00b7 40%"));
  EXPECT_FALSE(state.status_is_error);
  EXPECT_TRUE(gated.ran_on_worker);

  // While it runs, file actions are refused and say why; the job goes on.
  click("SAVE");
  EXPECT_EQ(state.status, "busy: working on take.wav \u00b7 40%");
  EXPECT_TRUE(state.status_is_error);
  gated.fraction = 0.6;
  ASSERT_TRUE(frames_until_status("busy: working on take.wav \u00b7 60%"));
  EXPECT_TRUE(fs::is_empty(folder.path())) << "nothing was saved";

  gated.go = true;
  ASSERT_TRUE(frames_until_status("work done"));
  EXPECT_FALSE(state.job);
  EXPECT_FALSE(state.status_is_error);
}

// Edits of the loaded clip are refused only while a job runs that replaces or measures the clip
// (import, LOAD IN EDITOR, LUFS-I): a save or a preview leaves the clip to the editor.
TEST_F(EditorJobs, EditsOfTheClipAreRefusedWhileAJobChangesIt) {
  use_editor_jobs();
  state.gain_db = -6.0f;
  for (const JobEffect effect : {JobEffect::ChangesClip, JobEffect::KeepsClip}) {
    const bool refused = effect == JobEffect::ChangesClip;
    SCOPED_TRACE(refused ? "changes the clip" : "keeps the clip");
    gated.go = false;
    frame();
    click("GAIN");  // an edit to undo
    const std::vector<float> before = state.clip->samples;
    start_gated(effect);
    click("GAIN");
    EXPECT_EQ(state.clip->samples != before, !refused);
    EXPECT_EQ(state.status == "busy: working on take.wav \u00b7 0%", refused) << state.status;
    const std::vector<float> edited = state.clip->samples;
    undo();
    EXPECT_EQ(state.clip->samples != edited, !refused);
    gated.go = true;
    finish_editor_job(ui);
  }
}

// Closing the window waits for file writes in progress: a job that writes counts as one from its
// start until its work has ended, also before the worker has opened its file.
TEST_F(EditorJobs, AWritingJobHoldsBackTheEndOfTheProgramUntilItsWorkEnds) {
  use_editor_jobs();
  frame();
  start_gated(JobEffect::KeepsClip, true);
  EXPECT_FALSE(kovra::wait_for_file_writes(std::chrono::milliseconds(0)));
  gated.go = true;
  EXPECT_TRUE(kovra::wait_for_file_writes(std::chrono::seconds(10)));
  finish_editor_job(ui);
  EXPECT_EQ(state.status, "work done");
}

// Without the host's channels, or with a pool that has no worker to take the job, the job runs at
// once on the editor's thread and its result is there when the action returns.
TEST_F(EditorJobs, AJobNoWorkerCanTakeRunsOnTheEditorsThread) {
  kovra::task_pool_set_environment(kovra::test::fake_task_pool_environment(4, 0));
  use_editor_jobs();
  frame();
  gated.go = true;
  start_gated(JobEffect::KeepsClip);
  EXPECT_FALSE(state.job);
  EXPECT_FALSE(gated.ran_on_worker);
  EXPECT_EQ(state.status, "work done");
}

TEST_F(EditorJobs, SaveWritesBesideTheFramesAndNamesTheClipsLibraryFile) {
  use_editor_jobs();
  state.metadata.project = "Night Bus";
  run();
  click("SAVE");
  finish_editor_job(ui);
  const fs::path saved = folder / "Night Bus__other__one-shot__120bpm__no-key__001.wav";
  EXPECT_EQ(state.status, "saved " + kovra::path_to_utf8(saved));
  EXPECT_EQ(state.library_path, saved);
  const auto back = read_wav_clip(saved, 0);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->samples, state.clip->samples);
  EXPECT_EQ(state.metadata.take, 1u);
}

// A save whose clip was replaced before it ended names no library file for the new clip.
TEST_F(EditorJobs, ASaveOfAClipThatWasReplacedMeanwhileLeavesTheNewClipAlone) {
  const auto plan = plan_clip_save(state, FrameSnapshot{});
  ASSERT_TRUE(plan) << plan.error();
  install_clip(state, testing::ramp_clip(100, 2));
  note_planned_save(state, *plan, folder / plan->name);
  EXPECT_FALSE(state.library_path);
  EXPECT_TRUE(state.clip_list_rescan_requested);
}

// LUFS-I measured beside the editor gives the samples the same normalisation gives in one frame,
// for the whole clip and for a selection, and one undo brings the clip back.
TEST_F(EditorJobs, LufsNormalizationAsAJobMatchesTheNormalizationAndUndoes) {
  use_editor_jobs();
  ClipBuffer tone = testing::ramp_clip(96000, 2);
  for (std::size_t i = 0; i < tone.samples.size(); ++i) {
    tone.samples[i] = 0.1f * std::sin(static_cast<float>(i / 2) * 0.05f);
  }
  for (const bool selection : {false, true}) {
    SCOPED_TRACE(selection ? "selection" : "whole clip");
    install_clip(state, tone);
    if (selection) state.edit_selection = FrameRange{24000, 72000};
    ClipBuffer expected = tone;
    const NormalizeReport report =
        normalize_range(expected, state.edit_selection, NormalizeBy::Loudness, PastFullScale::Keep,
                        state.lufs_target);
    ASSERT_EQ(report.status, NormalizeStatus::LufsApplied);
    run();
    click("LUFS-I");
    finish_editor_job(ui);
    EXPECT_EQ(state.status, format_lufs_status(report, false).text);
    EXPECT_EQ(state.clip->samples, expected.samples);
    ASSERT_EQ(state.history.undo.size(), 1u);
    undo();
    EXPECT_EQ(state.status, "undid LUFS-I normalization");
    EXPECT_EQ(state.clip->samples, tone.samples);
  }
}

}  // namespace
}  // namespace quorvane

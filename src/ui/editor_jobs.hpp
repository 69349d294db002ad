// The editor's long work (reading a dropped, loaded or previewed WAV file, saving a clip, writing
// it back over an imported file, measuring a clip's integrated loudness) runs as a job on the
// task pool, so the window keeps drawing while it goes on. The editor runs one job at a time:
// meanwhile the status line shows how far it has come ("saving take.wav · 40%"), and an action
// that would conflict with it is refused, the status then reading "busy: saving take.wav · 40%".
// When the work has ended, the next frame applies its result just as the action used to in one
// frame (the clip installed, the history entry, the caches, the status line).
//
// The job goes to the task channel the host hands the editor (the plug-in's editor-job channel,
// posted with a token of the instance's job scope). A host that gives the editor no channels, or
// a pool that cannot take the job, gets it run at once on the editor's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kovra-core/src/host_context.hpp"
#include "kovra-core/src/job_scope.hpp"
#include "platform/files/writes_in_progress.hpp"
#include "src/progress.hpp"

namespace quorvane {

struct EditorState;

// What a job does to the editor's clip, which decides what it conflicts with.
enum class JobEffect : std::uint8_t {
  // Reads or writes files and leaves the loaded clip alone (preview, SAVE, SAVE FILE).
  KeepsClip,
  // Replaces or changes the loaded clip when it ends (import, LOAD IN EDITOR, LUFS-I): edits of
  // the clip meanwhile would be lost or measured wrongly.
  ChangesClip,
};

class EditorJob {
 public:
  // Applied on the editor's thread once the work has ended.
  using Finish = std::function<void(EditorState&, const kovra::HostCallbacks*)>;
  // Runs on a worker; must not touch the editor's state. It reports its progress and returns
  // what the editor does with its result.
  using Work = std::function<Finish(const ProgressSpan&)>;

  // `label` is the progress text without its percentage ("saving take.wav"); `failed` the
  // status an exception escaping the work turns into, before its reason ("save failed: ").
  // A job that `writes` counts as a file write in progress (kovra::FileWriteScope) from now
  // until its work has ended, so closing the window waits for it.
  EditorJob(JobEffect effect, std::string label, std::string failed, bool writes, Work work);

  // Runs the work once (later calls do nothing); `scope` is the instance's, whose closing stops
  // the work at its next progress report (null: nothing stops it).
  void run(const kovra::JobScope* scope) noexcept;
  // The request carrying the job was dropped without running it: the editor runs it itself.
  void hand_back() noexcept;

  JobEffect effect() const { return effect_; }
  const std::string& label() const { return label_; }
  bool ended() const { return phase_.load(std::memory_order_acquire) == Phase::Ended; }
  bool handed_back() const { return phase_.load(std::memory_order_acquire) == Phase::HandedBack; }
  int percent() const;
  // The result, once ended (taken once).
  Finish take_finish();

  // Editor thread only: an action was refused while the job ran.
  bool refused_action = false;

 private:
  enum class Phase : int { Waiting, Running, Ended, HandedBack };

  const JobEffect effect_;
  const std::string label_;
  const std::string failed_;
  Work work_;
  std::optional<kovra::FileWriteScope> write_;
  std::atomic<Phase> phase_{Phase::Waiting};
  std::atomic<std::uint32_t> permille_{0};
  Finish finish_;
};

// What the editor posts to the plug-in's editor-job channel. A request dropped before it ran
// (displaced by a newer one, or never scheduled) hands its job back to the editor.
class EditorJobRequest {
 public:
  EditorJobRequest(kovra::JobToken token, std::shared_ptr<EditorJob> job)
      : token_(std::move(token)), job_(std::move(job)) {}
  EditorJobRequest(EditorJobRequest&& other) noexcept = default;
  EditorJobRequest& operator=(EditorJobRequest&& other) noexcept;
  EditorJobRequest(const EditorJobRequest&) = delete;
  EditorJobRequest& operator=(const EditorJobRequest&) = delete;
  ~EditorJobRequest();

  // The channel's handler: runs the job under the token's scope, then releases the token.
  void run() noexcept;

 private:
  kovra::JobToken token_;
  std::shared_ptr<EditorJob> job_;
};

// A job's result that only shows `text` as an error on the status line.
EditorJob::Finish job_error(std::string text) noexcept;

// Starts the editor's job: posted to the editor-job channel among the host's task channels
// (`state.task_channels`), else run at once, its result applied before this returns. The
// status line shows its progress from now on. There must be no job running (refuse_while_busy).
void start_editor_job(EditorState& state, const kovra::HostCallbacks* host,
                      std::shared_ptr<EditorJob> job);

// Lets go of `leftovers` (a clip a job's result replaced, say) on a worker of the editor-job
// channel, without taking the editor's job slot: freeing hundreds of megabytes would hold the
// editor's thread up for a good part of a frame. Without the channel they are let go here.
void release_beside_editor(EditorState& state, std::shared_ptr<void> leftovers);

// True, with the status saying "busy: " and the job's progress, while a job runs: file actions
// are refused then.
bool refuse_while_busy(EditorState& state);
// The same for an edit of the loaded clip, which only a job that changes the clip refuses.
bool refuse_clip_edit_while_busy(EditorState& state);

// Once per frame: applies the result of a job that has ended (or runs one handed back), else
// shows its progress on the status line.
void poll_editor_job(EditorState& state, const kovra::HostCallbacks* host);

// Whether a frame drawn now would show the job otherwise than the last frame did (it ended, or
// its percentage moved).
bool editor_job_needs_frame(const EditorState& state);

}  // namespace quorvane

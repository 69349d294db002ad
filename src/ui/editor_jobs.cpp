/*
 * Runs the editor's long work as a job. The job is posted to the host's editor-job channel, or run
 * on the editor's thread when there is no channel or token or its request is dropped unrun. A
 * job's phase moves from Waiting to Running to Ended through atomic compare-exchange, or from
 * Waiting to HandedBack when its request dies unrun. run accepts only Waiting or HandedBack, so
 * the work runs once, whichever thread gets there first. poll_editor_job, called each frame, runs
 * a handed-back job, shows the job's progress, or takes and applies its Finish once it has ended.
 */
#include "src/ui/editor_jobs.hpp"

#include <exception>
#include <new>
#include <utility>

#include "kovra-core/src/task_channel.hpp"
#include "platform/numeric.hpp"
#include "src/dsp/recorder.hpp"
#include "src/ui/editor_state.hpp"

namespace quorvane {

namespace {

// A label "saving take.wav" at 400 permille gives "saving take.wav · 40%"; the "busy: " prefix
// appears only after an action was refused.
std::string progress_text(const EditorJob& job) {
  std::string text = job.refused_action ? "busy: " : "";
  text += job.label();
  text += " \u00b7 ";
  text += std::to_string(job.percent());
  text += '%';
  return text;
}

void show_progress(EditorState& state, const EditorJob& job) {
  const std::string text = progress_text(job);
  // When text and error flag already match, the status fields, status_ring_capacity included, stay
  // untouched on frames where the percentage has not moved.
  if (state.status == text && state.status_is_error == job.refused_action) return;
  if (job.refused_action) {
    set_status_error(state, text);
  } else {
    set_status(state, text);
  }
}

}  // namespace

// Building the std::function may throw; the empty Finish returned then is skipped by
// poll_editor_job's check.
EditorJob::Finish job_error(std::string text) noexcept {
  try {
    return [text = std::move(text)](EditorState& state, const kovra::HostCallbacks*) {
      set_status_error(state, text);
    };
  } catch (...) {
    return {};  // not even the message fits in memory: the job ends without a status
  }
}

EditorJob::EditorJob(JobEffect effect, std::string label, std::string failed, bool writes,
                     Work work)
    : effect_(effect),
      label_(std::move(label)),
      failed_(std::move(failed)),
      work_(std::move(work)) {
  // The FileWriteScope exists only for writing jobs and lives from here until run resets it.
  if (writes) write_.emplace();
}

void EditorJob::run(const kovra::JobScope* scope) noexcept {
  Phase phase = phase_.load(std::memory_order_acquire);
  do {
    // Only Waiting or HandedBack may become Running, so a second call, or a worker and the editor
    // racing, sees Running or Ended and returns. A failed compare_exchange_weak reloads phase, so
    // the check repeats against the current value.
    if (phase != Phase::Waiting && phase != Phase::HandedBack) return;
  } while (!phase_.compare_exchange_weak(phase, Phase::Running, std::memory_order_acq_rel));

  Finish finish;
  try {
    // A closing instance stops the work at its next report.
    const ProgressSink sink = [this, scope](double done) {
      // Progress arrives as a fraction: 0.4 stores 400.
      permille_.store(kovra::saturate_cast<std::uint32_t>(done * 1000.0),
                      std::memory_order_relaxed);
      // Returning false asks the work to stop; with a null scope it never does.
      return scope == nullptr || !scope->closed();
    };
    finish = work_(ProgressSpan(&sink));
  } catch (const std::bad_alloc&) {
    finish = job_error(failed_ + "not enough memory");
  } catch (const std::exception& e) {
    finish = job_error(failed_ + e.what());
  } catch (...) {
    finish = job_error(failed_ + "unexpected error");
  }
  // What the work held (the clip it read from, say) is let go before the editor applies the
  // result, so the editor's clip is its own again by then.
  work_ = nullptr;
  // finish_ is written before the release store of Ended, so a thread that sees ended() through
  // its acquire load also sees the result.
  finish_ = std::move(finish);
  // The write scope ends before Ended is published, so anything waiting on file writes is released
  // as soon as the work is over.
  write_.reset();
  phase_.store(Phase::Ended, std::memory_order_release);
}

void EditorJob::hand_back() noexcept {
  Phase waiting = Phase::Waiting;
  // Only a job still Waiting is handed back. Dropping a request whose job already runs or has
  // ended changes nothing.
  phase_.compare_exchange_strong(waiting, Phase::HandedBack, std::memory_order_acq_rel);
}

int EditorJob::percent() const {
  // Whole percents, rounded down: 999 permille shows 99.
  return static_cast<int>(permille_.load(std::memory_order_relaxed) / 10);
}

EditorJob::Finish EditorJob::take_finish() {
  // The exchange leaves finish_ empty, so a second take returns an empty Finish.
  return std::exchange(finish_, nullptr);
}

EditorJobRequest& EditorJobRequest::operator=(EditorJobRequest&& other) noexcept {
  if (this != &other) {
    // The request being overwritten hands its own job back first. The moved-from shared_ptr is
    // left null, so `other`'s destructor hands nothing back.
    if (job_) job_->hand_back();
    token_ = std::move(other.token_);
    job_ = std::move(other.job_);
  }
  return *this;
}

EditorJobRequest::~EditorJobRequest() {
  // A request that never ran still holds its job; one that ran nulled job_ in run.
  if (job_) job_->hand_back();
}

void EditorJobRequest::run() noexcept {
  if (!job_) return;
  // job_ is nulled before running, so this request's destructor cannot also hand the job back.
  std::exchange(job_, nullptr)->run(token_.scope());
}

void start_editor_job(EditorState& state, const kovra::HostCallbacks* host,
                      std::shared_ptr<EditorJob> job) {
  // Set before posting, so the poll below, and every later frame, tracks this job.
  state.job = job;
  auto* channel = kovra::find_task_channel<EditorJobRequest>(state.task_channels.get());
  std::optional<kovra::JobToken> token;
  // Without a channel, a shared state or a token, the job is handed back, and the poll below runs
  // it on this thread at once.
  if (channel != nullptr && state.shared) token = kovra::job_token_take(state.shared->job_scope);
  if (token) {
    channel->post(EditorJobRequest(std::move(*token), job));
    // A pool that cannot take the task would leave the request waiting for a post that may never
    // come: settling drops it then, which hands the job back.
    channel->settle_waiting_request();
  } else {
    job->hand_back();
  }
  // A handed-back job runs and has its result applied here; a posted one only shows its first
  // progress.
  poll_editor_job(state, host);
}

void release_beside_editor(EditorState& state, std::shared_ptr<void> leftovers) {
  if (!leftovers) return;
  auto* channel = kovra::find_task_channel<EditorJobRequest>(state.task_channels.get());
  // In every early return the leftovers are let go on this thread, when the parameter ends.
  if (channel == nullptr || !state.shared) return;
  auto token = kovra::job_token_take(state.shared->job_scope);
  if (!token) return;
  // This job is never stored in state.job, so it neither blocks the editor's slot nor shows
  // progress. Its work only holds the leftovers, which go when run clears work_.
  auto job = std::make_shared<EditorJob>(
      JobEffect::KeepsClip, std::string(), std::string(), false,
      [leftovers = std::move(leftovers)](const ProgressSpan&) { return EditorJob::Finish(); });
  // Queued, so that the next job the editor posts does not displace it.
  if (channel->post_queued(EditorJobRequest(std::move(*token), std::move(job)))) {
    // Settling only follows a post the channel accepted.
    channel->settle_waiting_request();
  }
}

bool refuse_while_busy(EditorState& state) {
  if (!state.job) return false;
  // Marks the job so that its progress now reads "busy: …" as an error, until the job ends.
  state.job->refused_action = true;
  show_progress(state, *state.job);
  return true;
}

bool refuse_clip_edit_while_busy(EditorState& state) {
  // A KeepsClip job lets clip edits through.
  if (!state.job || state.job->effect() != JobEffect::ChangesClip) return false;
  return refuse_while_busy(state);
}

void poll_editor_job(EditorState& state, const kovra::HostCallbacks* host) {
  if (!state.job) return;
  // The local copy keeps the job alive after state.job is reset below.
  const std::shared_ptr<EditorJob> job = state.job;
  if (job->handed_back()) job->run(nullptr);
  if (!job->ended()) {
    show_progress(state, *job);
    return;
  }
  // Cleared before the Finish runs, so a Finish may itself start the next job, which requires an
  // empty slot.
  state.job.reset();
  if (EditorJob::Finish finish = job->take_finish()) finish(state, host);
}

bool editor_job_needs_frame(const EditorState& state) {
  if (!state.job) return false;
  const EditorJob& job = *state.job;
  // Only the text is compared, not the error flag. An ended or handed-back job always needs a
  // frame so that the poll can run or apply it.
  return job.ended() || job.handed_back() || progress_text(job) != state.status;
}

}  // namespace quorvane

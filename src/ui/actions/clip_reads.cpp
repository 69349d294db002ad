#include "src/ui/actions/clip_reads.hpp"

#include <memory>
#include <utility>

#include "src/clip_naming.hpp"
#include "src/dsp/recorder.hpp"
#include "src/params.hpp"
#include "src/ui/actions/audition_controls.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_host.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/widgets/rulers.hpp"

namespace quorvane {

namespace {

namespace fs = std::filesystem;

// What a read produced, handed from the worker to the editor's thread once.
struct ReadClip {
  ClipBuffer clip;
  WaveformCache tables;  // not built for a preview, which is only played
  WavReadNotes notes;
};

const char* failure_prefix(ClipRead purpose) {
  switch (purpose) {
    case ClipRead::Import:
      return "WAV import failed: ";
    case ClipRead::Load:
      return "load failed: ";
    case ClipRead::Preview:
      break;
  }
  return "preview failed: ";
}

std::string progress_label(ClipRead purpose, const fs::path& path) {
  const std::string name = path_display_name(path);
  switch (purpose) {
    case ClipRead::Import:
      return "importing " + name;
    case ClipRead::Load:
      return "loading " + name;
    case ClipRead::Preview:
      break;
  }
  return "reading " + name;
}

void install_read_clip(EditorState& state, const kovra::HostCallbacks* host, const fs::path& path,
                       ReadClip& read) {
  stop_audition(state, host);
  install_clip(state, std::move(read.clip), std::move(read.tables));
  apply_name_metadata(state, path);
}

void play_preview(EditorState& state, const kovra::HostCallbacks* host, const fs::path& path,
                  ClipBuffer clip) {
  if (state.shared) {
    state.shared->follow_transport.store(false, std::memory_order_relaxed);
    publish_audition_clip(*state.shared, std::move(clip), 0);
  }
  state.audition_start.reset();
  state.clip_list.previewed_file = path;
  if (host != nullptr) host_gesture(*host, kAuditionId, 1.0);
}

// Applies a finished read for its purpose.
void apply_read(EditorState& state, const kovra::HostCallbacks* host, ClipRead purpose,
                const fs::path& path, ReadClip& read) {
  const std::string name = path_display_name(path);
  const std::string length = " \u00b7 " +
                             format_clip_duration(read.clip.frames, read.clip.sample_rate) +
                             non_finite_note(read.notes);
  switch (purpose) {
    case ClipRead::Import:
      install_read_clip(state, host, path, read);
      state.imported_path = path;
      set_status(state, "imported " + name + length);
      return;
    case ClipRead::Load:
      install_read_clip(state, host, path, read);
      // A later SAVE under the same name writes back over this file.
      state.library_path = path;
      set_status(state, "loaded " + name + " for editing" + length);
      return;
    case ClipRead::Preview:
      play_preview(state, host, path, std::move(read.clip));
      set_status(state, "previewing " + name + length);
      return;
  }
}

// What a finished read lets go of: the audition clip (stopped or replaced) and, when the read
// clip is installed, the clip loaded before; each may hold hundreds of megabytes.
struct Replaced {
  std::shared_ptr<const AuditionClip> audition;
  std::shared_ptr<ClipBuffer> clip;
};

// Applies a finished read, letting go of what it replaced beside the editor.
void finish_read(EditorState& state, const kovra::HostCallbacks* host, ClipRead purpose,
                 const fs::path& path, ReadClip& read) {
  auto replaced = std::make_shared<Replaced>();
  if (state.shared) replaced->audition = state.shared->audition.load();
  if (purpose != ClipRead::Preview) replaced->clip = state.clip;
  apply_read(state, host, purpose, path, read);
  release_beside_editor(state, std::move(replaced));
}

}  // namespace

std::string non_finite_note(const WavReadNotes& notes) {
  const std::uint64_t n = notes.non_finite_samples;
  if (n == 0) return {};
  return " \u00b7 " + std::to_string(n) + (n == 1 ? " NaN/Inf sample" : " NaN/Inf samples") +
         " replaced with 0";
}

void start_clip_read(EditorState& state, const kovra::HostCallbacks* host,
                     const FrameSnapshot& snapshot, ClipRead purpose, const fs::path& path) {
  if (refuse_while_busy(state)) return;
  const std::uint32_t rate = snapshot.sample_rate;
  const std::string failed = failure_prefix(purpose);
  auto work = [path, rate, purpose, failed](const ProgressSpan& progress) -> EditorJob::Finish {
    auto read = std::make_shared<ReadClip>();
    const bool tables = purpose != ClipRead::Preview;
    auto clip =
        read_wav_clip(path, rate, &read->notes, tables ? progress.part(0.0, 0.9) : progress);
    if (!clip) return job_error(failed + clip.error());
    read->clip = std::move(clip).value();
    if (tables) rebuild_clip_lod_cache(read->tables, read->clip);
    return [read, path, purpose](EditorState& s, const kovra::HostCallbacks* h) {
      finish_read(s, h, purpose, path, *read);
    };
  };
  const JobEffect effect =
      purpose == ClipRead::Preview ? JobEffect::KeepsClip : JobEffect::ChangesClip;
  start_editor_job(state, host,
                   std::make_shared<EditorJob>(effect, progress_label(purpose, path), failed, false,
                                               std::move(work)));
}

void apply_name_metadata(EditorState& state, const std::filesystem::path& path) {
  const std::optional<NamedClip> named = parse_clip_file_name(path);
  if (!named) {
    // A file whose name carries no metadata brings a song of its own: it is named after its
    // file, and no project or take of the clip edited before it carries over (its type, form
    // and key are the defaults install_clip left, its grid follows the host).
    ClipMetadata own;
    own.project = title_from_file_name(path).value_or(project_name_for_seed(next_project_seed()));
    state.metadata = std::move(own);
    return;
  }
  state.metadata = named->metadata;
  if (musical_grid_valid(named->bpm, state.grid.numerator, state.grid.denominator)) {
    state.grid.manual_bpm = named->bpm;
    state.grid.tempo_source = TempoSource::Manual;
  }
}

}  // namespace quorvane

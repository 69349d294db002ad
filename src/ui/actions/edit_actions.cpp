/*
 * Editing actions on the clip in the editor: crop, trim, fades, gain, normalisation, reverse,
 * silence, copy, cut, delete and paste, wrap and rotate, plus clearing the editor. The in-place
 * edits follow one order. They check the clip and range, build the history entry from the unedited
 * clip, call make_clip_unique, edit the samples, push the entry (clearing history if it is
 * refused), and then finish rebuilds the waveform tables, stops audition and sets the status.
 * LUFS-I normalisation instead runs as an editor job on a shared copy of the clip pointer. It
 * installs its result only if the editor still holds that same clip. Wrap and rotate render a
 * whole new clip and swap it in through install_rendered_clip.
 */
#include "src/ui/actions/edit_actions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "src/dsp/fades.hpp"
#include "src/dsp/gain.hpp"
#include "src/dsp/reverse.hpp"
#include "src/dsp/seamless_loop.hpp"
#include "src/ui/actions/audition_controls.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/widgets/rulers.hpp"

namespace quorvane {

namespace {

// Used both when no clip is loaded and when the resolved range does not fit the clip's buffer.
constexpr const char* kNeedClip = "press EDIT SELECTION before processing";

std::string duration(std::uint64_t frames, std::uint32_t rate) {
  return format_clip_duration(frames, rate);
}

// The range lies inside the clip's sample buffer and holds at least one frame.
bool range_in_buffer(const ClipBuffer& clip, FrameRange range) {
  // Needs a channel count and a non-empty range. For a stereo clip and a range ending at frame
  // 100, the buffer must hold at least 200 samples. When checked_mul yields no value, the range is
  // refused.
  if (clip.channels == 0 || range.start >= range.end) return false;
  const auto last = checked_mul(range.end, clip.channels);
  return last && *last <= clip.samples.size();
}

// A refused push means the entry does not describe the clip: no later undo may apply to it.
void push_or_clear(EditorState& state, HistoryEntry entry) {
  if (!push_history_entry(state.history, std::move(entry), *state.clip)) {
    clear_history(state.history);
  }
}

// The closing steps every successful edit shares.
void finish(EditorState& state, HostPtr host, const std::string& status, bool is_error = false) {
  // The tables are rebuilt from the edited samples before the status is set, so the next frame
  // draws the new waveform. Callers pass is_error for an applied edit that still warrants a
  // warning, such as a LUFS-I result peaking above 0 dBFS.
  refresh_clip_waveform_cache(state);
  stop_audition(state, host);
  if (is_error) {
    set_status_error(state, status);
  } else {
    set_status(state, status);
  }
}

// After a crop to [crop_start, ...) the marker keeps its place in the audio, at most at the end.
void shift_marker_after_crop(EditorState& state, std::size_t crop_start) {
  if (!state.marker) return;
  // A marker before the crop start moves to 0. With the marker at 1500, a crop from 1000 and 300
  // frames kept, it becomes 500 and is then clamped to 300.
  const std::uint64_t moved = *state.marker > crop_start ? *state.marker - crop_start : 0;
  state.marker = std::min<std::uint64_t>(moved, state.clip->frames);
}

std::optional<std::size_t> marker_frame(const EditorState& state) {
  if (!state.marker) return std::nullopt;
  // Clamps to the largest size_t, so a 64-bit marker cannot wrap on a platform with a narrower
  // size_t.
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(*state.marker, std::numeric_limits<std::size_t>::max()));
}

// Crop and trim share everything after the checks.
bool crop_to(EditorState& state, EditKind kind, std::size_t start, std::size_t end) {
  // The entry is built from the clip before it is made unique and cut, so undo has the frames the
  // crop removes. Each refusal returns false before any push, leaving history as it was.
  auto entry = build_crop_entry(kind, *state.clip, start, end);
  if (!entry) return false;
  make_clip_unique(state);
  if (!extract_clip_range(*state.clip, start, end)) return false;
  push_or_clear(state, std::move(*entry));
  shift_marker_after_crop(state, start);
  // The selection's frames are no longer where they were after the crop, so it is dropped and the
  // view is refitted.
  state.edit_selection.reset();
  state.fit_clip_view = true;
  return true;
}

// Loud: any channel at or above -60 dBFS, or not finite at all.
bool frame_is_loud(const float* frame, std::size_t channels) {
  for (std::size_t c = 0; c < channels; ++c) {
    // The negated test makes NaN count as loud, because every comparison with NaN is false. Trim
    // therefore never cuts away a non-finite sample.
    if (!(std::fabs(frame[c]) < 0.001f)) return true;
  }
  return false;
}

const char* seamless_loop_error_text(SeamlessLoopError error, bool wrap) {
  switch (error) {
    case SeamlessLoopError::InvalidClip:
      return wrap ? "wrap skipped: clip data is invalid" : "rotate skipped: clip data is invalid";
    case SeamlessLoopError::NonFiniteSamples:
      return wrap ? "wrap skipped: clip contains invalid samples"
                  : "rotate skipped: clip contains invalid samples";
    case SeamlessLoopError::NotTerminalTail:
      return wrap ? "select the terminal tail for WRAP" : "select the terminal tail for ROTATE";
    case SeamlessLoopError::TailTooShort:
      return wrap ? "select a longer terminal tail for WRAP"
                  : "select a longer terminal tail for ROTATE";
    case SeamlessLoopError::TailLongerThanHead:
      return "selected terminal tail is longer than the audio before it";
    case SeamlessLoopError::HalfTailTooLong:
      return "selected end part is too long; keep it below two thirds";
  }
  // Reached only for a value outside the enumerators.
  return wrap ? "wrap skipped: clip data is invalid" : "rotate skipped: clip data is invalid";
}

std::uint32_t installed_rate(const EditorState& state) {
  // Gives 0 when no clip is installed.
  return state.clip ? state.clip->sample_rate : 0;
}

}  // namespace

std::string format_decimal(float value) {
  char text[48];
  // %+ always prints a sign: 3.0 gives "+3.0". A small negative value such as -0.04 rounds to
  // "-0.0", which is rewritten as "+0.0" below.
  std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(value));
  std::string out(text);
  if (out == "-0.0") out = "+0.0";
  return out;
}

StatusText format_lufs_status(const NormalizeReport& report, bool clipping) {
  char head[96];
  // For a measurement of -20.3 against a target of -14 this gives "LUFS-I -20.3 → -14.0 LUFS · ",
  // and the gain and peak follow.
  std::snprintf(head, sizeof head, "LUFS-I %.1f \u2192 %.1f LUFS \u00b7 ",
                static_cast<double>(report.measured_lufs), static_cast<double>(report.target));
  std::string text = head;
  text += format_decimal(report.gain_db) + " dB \u00b7 peak " + format_decimal(report.peak_dbfs) +
          " dBFS";
  if (clipping) text += " \u00b7 CLIP";
  // The status is an error when the resulting peak lies above 0 dBFS, even though the gain was
  // applied.
  return StatusText{std::move(text), report.peak_dbfs > 0.0f};
}

bool paste_compatible(const ClipboardAudio& audio, const ClipBuffer& clip) {
  // The clipboard must hold samples, channels and frames, and exactly channels × frames samples.
  // It must also match the clip in channel count and rate, so a stereo 48 kHz clipboard is refused
  // for a mono clip.
  if (!audio.samples || audio.channels == 0 || audio.frames == 0) return false;
  const auto pasted = checked_mul(audio.channels, audio.frames);
  if (!pasted || *pasted != audio.samples->size() || !clip_is_consistent(clip)) return false;
  return audio.channels == clip.channels && audio.sample_rate == clip.sample_rate;
}

void refresh_clip_waveform_cache(EditorState& state) {
  if (state.clip) {
    rebuild_clip_lod_cache(state.clip_waveform, *state.clip);
  } else {
    clear_clip_cache(state.clip_waveform);
  }
}

void action_crop(EditorState& state, HostPtr host) {
  constexpr const char* kError = "select a bottom range to crop";
  // Uses the selection as drawn, not resolve_edit_range. A crop never falls back to the whole
  // clip.
  if (!state.edit_selection || !state.clip) return set_status_error(state, kError);
  const FrameRange selection = *state.edit_selection;
  if (!crop_to(state, EditKind::Crop, selection.start, selection.end)) {
    return set_status_error(state, kError);
  }
  const ClipBuffer& clip = *state.clip;
  finish(state, host, "cropped to " + duration(clip.frames, clip.sample_rate));
}

void action_trim(EditorState& state, HostPtr host) {
  if (!state.clip) return set_status_error(state, kNeedClip);
  const ClipBuffer& clip = *state.clip;
  // A zero rate or a clip whose samples do not match its frames is refused before the sample
  // buffer is indexed below.
  if (clip.sample_rate == 0 || !clip_is_consistent(clip)) {
    return set_status_error(state, "trim skipped: clip data is invalid");
  }
  const std::size_t frames = clip.frames;
  const std::size_t channels = clip.channels;
  std::size_t first = 0;
  while (first < frames && !frame_is_loud(&clip.samples[first * channels], channels)) ++first;
  if (first == frames) return set_status_error(state, "trim skipped: clip is silent");
  std::size_t last = frames - 1;
  while (last > first && !frame_is_loud(&clip.samples[last * channels], channels)) --last;

  // Keeps 5 ms of margin on each side, rounded up: 48000 Hz gives 240 frames and 44100 Hz gives
  // 221. At 48 kHz, with loud frames from 1000 to 9000 in a 20000-frame clip, the trim keeps
  // frames 760 up to 9241.
  const std::size_t pad = (static_cast<std::size_t>(clip.sample_rate) + 199) / 200;
  const std::size_t start = first <= pad ? 0 : first - pad;
  // The saturating adds keep last + 1 + pad from wrapping past the largest size_t.
  const std::size_t past_last =
      kovra::saturating_add<std::size_t>(kovra::saturating_add<std::size_t>(last, 1), pad);
  // Nothing is cut when the padding reaches both ends of the clip, and no history entry is made.
  if (first <= pad && past_last >= frames) return set_status(state, "trim made no changes");
  const std::size_t end = std::min(past_last, frames);
  if (!crop_to(state, EditKind::Trim, start, end)) {
    return set_status_error(state, "trim range is empty");
  }
  const std::uint32_t rate = state.clip->sample_rate;
  // frames still holds the count from before the crop, so the difference is the length removed.
  finish(state, host, "trimmed " + duration(frames - state.clip->frames, rate));
}

void action_fade(EditorState& state, HostPtr host, FadeDirection direction) {
  const bool out = direction == FadeDirection::Out;
  constexpr const char* kEmpty = "fade range is empty";
  // A fade needs an explicit selection and never covers the whole clip by default.
  if (!state.edit_selection) return set_status_error(state, "select a bottom range for the fade");
  if (!state.clip) return set_status_error(state, kEmpty);
  const FrameRange range = resolve_edit_range(*state.clip, state.edit_selection);
  const EditKind kind = out ? EditKind::FadeOut : EditKind::FadeIn;
  // The entry exists only for a clip whose samples match its frames, and the range lies within
  // them, so with at least one frame in it the fade below cannot refuse.
  auto entry = build_sample_swap_entry(kind, *state.clip, range, state.edit_selection);
  if (!entry || range.start == range.end) return set_status_error(state, kEmpty);
  make_clip_unique(state);
  // Each direction has its own curve setting.
  const FadeCurve curve = out ? state.fade_out_curve : state.fade_in_curve;
  apply_fade(*state.clip, range.start, range.end, direction, curve);
  push_or_clear(state, std::move(*entry));
  finish(state, host, out ? "fade out applied" : "fade in applied");
}

void action_gain(EditorState& state, HostPtr host) {
  if (!state.clip) return set_status_error(state, kNeedClip);
  const FrameRange range = resolve_edit_range(*state.clip, state.edit_selection);
  // The resolved range is checked against the buffer before an entry copies any samples from it.
  if (!range_in_buffer(*state.clip, range)) return set_status_error(state, kNeedClip);
  auto entry = build_sample_swap_entry(EditKind::Gain, *state.clip, range, state.edit_selection);
  if (!entry) return set_status_error(state, kNeedClip);
  make_clip_unique(state);
  // apply_gain receives the selection itself, not the resolved range.
  const GainResult result = apply_gain(*state.clip, state.edit_selection,
                                       past_full_scale(state.hard_clip), state.gain_db);
  switch (result.status) {
    // Only Applied reaches the history push below. The other outcomes return with no entry, and
    // NoChange is reported as a plain status, not an error.
    case GainStatus::Applied:
      break;
    case GainStatus::EmptyRange:
      return set_status_error(state, "gain range is empty");
    case GainStatus::NoChange:
      return set_status(state, "gain made no sample changes");
    case GainStatus::Invalid:
      return set_status_error(state, "gain skipped: range contains invalid or overflowing samples");
  }
  push_or_clear(state, std::move(*entry));
  std::string text = "gain " + format_decimal(state.gain_db) + " dB applied";
  if (state.hard_clip) text += " \u00b7 CLIP";
  finish(state, host, text);
}

StatusText normalize_status(const NormalizeReport& report, NormalizeBy by, const char* label,
                            bool hard_clip) {
  // Loudness mode changes only the silent and failed messages. Applied statuses come back as
  // non-errors, except a LUFS-I result whose peak exceeds 0 dBFS.
  const bool lufs = by == NormalizeBy::Loudness;
  StatusText status;
  switch (report.status) {
    case NormalizeStatus::PeakApplied:
      status.text = std::string(label) + " normalization applied";
      if (hard_clip) status.text += " \u00b7 CLIP";
      return status;
    case NormalizeStatus::LufsApplied:
      return format_lufs_status(report, hard_clip);
    case NormalizeStatus::EmptyRange:
      return {"normalization range is empty", true};
    case NormalizeStatus::TooShort:
      return {"LUFS-I needs at least 400 ms; audio unchanged", true};
    case NormalizeStatus::Silent:
      return {lufs ? "LUFS-I unavailable: range is silent or below the \u221270 LUFS gate"
                   : "normalization skipped: range is silent",
              true};
    case NormalizeStatus::InvalidSamples:
      return {"normalization skipped: range contains invalid samples", true};
    case NormalizeStatus::Failed:
      break;
  }
  return {
      lufs ? "LUFS-I analysis failed; audio unchanged" : "normalization failed; audio unchanged",
      true};
}

void action_normalize(EditorState& state, HostPtr host, NormalizeBy by, EditKind kind,
                      const char* label, float target) {
  if (!state.clip) return set_status_error(state, kNeedClip);
  const FrameRange range = resolve_edit_range(*state.clip, state.edit_selection);
  if (!range_in_buffer(*state.clip, range)) return set_status_error(state, kNeedClip);
  auto entry = build_sample_swap_entry(kind, *state.clip, range, state.edit_selection);
  if (!entry) return set_status_error(state, kNeedClip);
  make_clip_unique(state);
  const NormalizeReport report = normalize_range(*state.clip, state.edit_selection, by,
                                                 past_full_scale(state.hard_clip), target);
  const StatusText status = normalize_status(report, by, label, state.hard_clip);
  // Only the two applied outcomes record history.
  if (report.status != NormalizeStatus::PeakApplied &&
      report.status != NormalizeStatus::LufsApplied) {
    return set_status_error(state, status.text);
  }
  push_or_clear(state, std::move(*entry));
  finish(state, host, status.text, status.is_error);
}

namespace {

// What the loudness job hands the editor: the clip as normalised, its block tables, and the
// history entry with what undo brings back (for a whole clip the editor fills it with the
// samples it lets go of, instead of the job copying them).
struct LoudnessResult {
  // after is a full copy of the measured clip with only the planned range normalised.
  ClipBuffer after;
  WaveformCache tables;
  SampleSwapEntry entry;
  // When true, entry.payload is left empty by the job and filled in apply_loudness_result.
  bool whole = false;
  StatusText status;
};

void apply_loudness_result(EditorState& state, HostPtr host, LoudnessResult& result) {
  // The normalised clip takes the place of the measured one, which keeps its samples for
  // whoever else holds it (the session, say); the tables were built for the new samples.
  std::shared_ptr<ClipBuffer> measured = std::move(state.clip);
  state.clip = std::make_shared<ClipBuffer>(std::move(result.after));
  state.clip_waveform = std::move(result.tables);
  if (result.whole) {
    // When the editor was the only holder, the old samples are moved into the entry; otherwise
    // they are copied. This must happen before release_beside_editor takes the pointer.
    result.entry.payload =
        measured.use_count() == 1 ? std::move(measured->samples) : measured->samples;
  }
  push_or_clear(state, std::move(result.entry));
  release_beside_editor(state, std::move(measured));
  stop_audition(state, host);
  if (result.status.is_error) {
    set_status_error(state, result.status.text);
  } else {
    set_status(state, result.status.text);
  }
}

// The loudness job's work on the clip as it was when LUFS-I was pressed.
EditorJob::Finish normalise_loudness(const std::shared_ptr<const ClipBuffer>& clip,
                                     std::optional<FrameRange> selection, bool hard_clip,
                                     float target, const ProgressSpan& progress) {
  // Measuring and planning report progress over the first 70% of the span.
  const NormalizePlan plan =
      plan_normalization(*clip, selection, NormalizeBy::Loudness, past_full_scale(hard_clip),
                         target, progress.part(0.0, 0.7));
  const StatusText status =
      normalize_status(plan.report, NormalizeBy::Loudness, "LUFS-I", hard_clip);
  // A plan that does not apply fails the job with the same message the in-place path would show.
  if (!plan.applies()) return job_error(status.text);
  auto result = std::make_shared<LoudnessResult>();
  result->status = status;
  // For a whole-clip range no samples are copied here; the editor supplies them when it installs
  // the result.
  result->whole = plan.range.start == 0 && plan.range.end == clip->frames;
  if (result->whole) {
    result->entry =
        SampleSwapEntry{selection, {}, plan.range, shape_of(*clip), EditKind::LufsNormalization};
  } else {
    auto entry = build_sample_swap_entry(EditKind::LufsNormalization, *clip, plan.range, selection);
    if (!entry) return job_error(kNeedClip);
    result->entry = std::move(*entry);
  }
  progress.report(0.75);
  result->after = *clip;
  const std::size_t channels = clip->channels;
  // The span covers the range's samples across all channels. A range from 100 to 300 in a stereo
  // clip starts at sample 200 and holds 400 samples.
  apply_normalization(plan, std::span(result->after.samples)
                                .subspan(plan.range.start * channels,
                                         (plan.range.end - plan.range.start) * channels));
  progress.report(0.85);
  rebuild_clip_lod_cache(result->tables, result->after);
  // A weak pointer lets the finish recognise the measured clip without keeping it alive.
  const std::weak_ptr<const ClipBuffer> measured = clip;
  return [result, measured](EditorState& s, HostPtr h) {
    // Edits are refused while the job runs; a clip that came in anyway makes the result stale.
    const bool same = s.clip && !measured.owner_before(s.clip) && !s.clip.owner_before(measured);
    if (!same) return set_status_error(s, "LUFS-I skipped: the clip changed while it was measured");
    apply_loudness_result(s, h, *result);
  };
}

}  // namespace

void start_lufs_normalization(EditorState& state, HostPtr host) {
  if (!state.clip) return set_status_error(state, kNeedClip);
  const FrameRange range = resolve_edit_range(*state.clip, state.edit_selection);
  if (!range_in_buffer(*state.clip, range)) return set_status_error(state, kNeedClip);
  // The clip and range are checked before the busy test, so a missing clip is reported even while
  // a job runs.
  if (refuse_while_busy(state)) return;
  // The job shares the clip; edits of it are refused until the job has ended.
  std::shared_ptr<const ClipBuffer> clip = state.clip;
  // The selection, clipping mode and target are taken at the press, so changes during the job do
  // not affect it.
  auto work = [clip, selection = state.edit_selection, hard_clip = state.hard_clip,
               target = state.lufs_target](const ProgressSpan& progress) {
    return normalise_loudness(clip, selection, hard_clip, target, progress);
  };
  start_editor_job(state, host,
                   std::make_shared<EditorJob>(JobEffect::ChangesClip, "measuring LUFS-I",
                                               "LUFS-I analysis failed: ", false, std::move(work)));
}

void action_reverse(EditorState& state, HostPtr host) {
  constexpr const char* kError = "reverse range needs at least two frames";
  if (!state.clip) return set_status_error(state, kError);
  const FrameRange range = resolve_edit_range(*state.clip, state.edit_selection);
  if (!range_in_buffer(*state.clip, range)) return set_status_error(state, kError);
  auto entry = build_sample_swap_entry(EditKind::Reverse, *state.clip, range, state.edit_selection);
  if (!entry) return set_status_error(state, kError);
  make_clip_unique(state);
  // reverse_range receives the selection itself; the resolved range served only the checks and the
  // entry.
  if (!reverse_range(*state.clip, state.edit_selection)) return set_status_error(state, kError);
  push_or_clear(state, std::move(*entry));
  finish(state, host, state.edit_selection ? "reversed selected range" : "reversed whole clip");
}

void action_silence(EditorState& state, HostPtr host) {
  constexpr const char* kError = "silence range is empty or invalid";
  // Silence needs an explicit selection, with no whole-clip default.
  if (!state.edit_selection) return set_status_error(state, "select an EDIT range to silence");
  if (!state.clip) return set_status_error(state, kError);
  const FrameRange range = resolve_edit_range(*state.clip, state.edit_selection);
  if (!range_in_buffer(*state.clip, range)) return set_status_error(state, kError);
  auto entry = build_sample_swap_entry(EditKind::Silence, *state.clip, range, state.edit_selection);
  if (!entry) return set_status_error(state, kError);
  make_clip_unique(state);
  if (!silence_frames(*state.clip, range.start, range.end)) return set_status_error(state, kError);
  push_or_clear(state, std::move(*entry));
  finish(state, host, "selected range silenced");
}

void action_copy(EditorState& state) {
  if (!state.edit_selection) return set_status_error(state, "select an EDIT range to copy");
  constexpr const char* kError = "copy range is empty or invalid";
  if (!state.clip) return set_status_error(state, kError);
  // Copies the selection as drawn. The clipboard is replaced only when the copy succeeds.
  auto copy = copy_clip_range(*state.clip, state.edit_selection->start, state.edit_selection->end);
  if (!copy) return set_status_error(state, kError);
  // The text is built before the copy is moved into the clipboard.
  const std::string text = "copied " + duration(copy->frames, copy->sample_rate);
  state.clipboard_audio = std::move(*copy);
  set_status(state, text);
}

void action_ripple_remove(EditorState& state, HostPtr host, EditKind kind) {
  if (!state.edit_selection) return set_status_error(state, "select an EDIT range to remove");
  constexpr const char* kError = "remove range is empty or invalid";
  if (!state.clip) return set_status_error(state, kError);
  const FrameRange range = *state.edit_selection;
  // The removed frames are copied first. They feed the history entry and, for a cut, the
  // clipboard.
  auto removed = copy_clip_range(*state.clip, range.start, range.end);
  if (!removed) return set_status_error(state, kError);
  auto entry =
      build_ripple_entry(kind, *state.clip, range.start, range.end, *removed, marker_frame(state));
  if (!entry) return set_status_error(state, "could not capture the remove operation");
  make_clip_unique(state);
  if (!remove_frames(*state.clip, range.start, range.end)) return set_status_error(state, kError);
  push_or_clear(state, std::move(*entry));
  // The text is built from removed before a cut moves it into the clipboard. A delete discards it.
  const std::string text = (kind == EditKind::Cut ? "cut " : "deleted ") +
                           duration(removed->frames, removed->sample_rate) + " and closed gap";
  if (kind == EditKind::Cut) state.clipboard_audio = std::move(*removed);
  state.edit_selection.reset();
  // The marker goes where the gap closed, so a following paste lands at the same point.
  state.marker = range.start;
  state.fit_clip_view = true;
  finish(state, host, text);
}

void action_paste(EditorState& state, HostPtr host) {
  if (!state.clipboard_audio) return set_status_error(state, "clipboard is empty");
  if (!state.clip) return set_status_error(state, "press EDIT SELECTION before pasting");
  // The history entry shares the clipboard's samples; a later COPY replaces the clipboard, not
  // the array.
  const ClipboardAudio audio = *state.clipboard_audio;
  if (!paste_compatible(audio, *state.clip)) {
    return set_status_error(state,
                            "clipboard channel count or sample rate does not match this clip");
  }
  const std::size_t old_frames = state.clip->frames;
  // The paste starts at the marker, clamped to the clip's end, or at 0 without one. A marker at
  // 5000 in a 3000-frame clip pastes at 3000 and extends the clip.
  const std::size_t at = std::min(marker_frame(state).value_or(0), old_frames);
  auto entry = build_paste_entry(*state.clip, at, audio, state.edit_selection, marker_frame(state));
  if (!entry) return set_status_error(state, "could not capture the paste operation");
  make_clip_unique(state);
  const auto pasted = overwrite_at(*state.clip, at, audio);
  if (!pasted) return set_status_error(state, "paste position or clipboard format is invalid");
  push_or_clear(state, std::move(*entry));
  // The pasted frames become the selection, so the next edit can act on them at once.
  state.edit_selection = *pasted;
  state.marker = at;
  // Only a paste that lengthened the clip refits the view.
  const bool grew = state.clip->frames != old_frames;
  if (grew) state.fit_clip_view = true;
  finish(state, host, grew ? "pasted and extended clip" : "pasted over existing audio");
}

void action_wrap(EditorState& state, HostPtr host) {
  if (!state.edit_selection) return set_status_error(state, "select the terminal tail for WRAP");
  if (!state.clip) return set_status_error(state, kNeedClip);
  const FrameRange selection = *state.edit_selection;
  auto result = wrap_seamless_loop(*state.clip, selection.start, selection.end);
  // Any error leaves the clip and history untouched.
  if (const auto* error = std::get_if<SeamlessLoopError>(&result)) {
    return set_status_error(state, seamless_loop_error_text(*error, true));
  }
  WrapResult& wrap = std::get<WrapResult>(result);
  install_rendered_clip(state, host, std::move(wrap.clip), selection.start, selection.end,
                        EditKind::Wrap);
  // The rate is read after installing, from the rendered clip now in the editor.
  const std::uint32_t rate = installed_rate(state);
  set_status(state, "wrapped to " + duration(wrap.cut_frame, rate) + " \u00b7 " +
                        duration(wrap.crossfade_frames, rate) + " crossfade");
}

void action_rotate(EditorState& state, HostPtr host) {
  if (!state.edit_selection) return set_status_error(state, "select the terminal tail for ROTATE");
  if (!state.clip) return set_status_error(state, kNeedClip);
  const FrameRange selection = *state.edit_selection;
  auto result = rotate_seamless_loop(*state.clip, selection.start, selection.end);
  if (const auto* error = std::get_if<SeamlessLoopError>(&result)) {
    return set_status_error(state, seamless_loop_error_text(*error, false));
  }
  RotateResult& rotate = std::get<RotateResult>(result);
  install_rendered_clip(state, host, std::move(rotate.clip), selection.start, selection.end,
                        EditKind::Rotate);
  set_status(
      state,
      "rotated \u00b7 " + duration(rotate.crossfade_frames, installed_rate(state)) + " crossfade" +
          (rotate.zero_crossing ? " \u00b7 zero-crossing cut" : " \u00b7 lowest-amplitude cut"));
}

void install_rendered_clip(EditorState& state, HostPtr host, ClipBuffer clip, std::size_t start,
                           std::size_t end, EditKind kind) {
  // The old clip is moved out so that use_count counts only the holders beyond the editor.
  std::shared_ptr<ClipBuffer> previous = std::move(state.clip);
  state.clip = std::make_shared<ClipBuffer>(std::move(clip));
  // Another holder (the stored session) keeps its own view of the old clip.
  ClipBuffer old;
  // The sole holder's samples are moved into the history entry; otherwise they are copied, and the
  // other holder keeps its own clip.
  if (previous) old = previous.use_count() == 1 ? std::move(*previous) : *previous;
  previous.reset();
  // A swap entry is recorded only when both clips are consistent. Otherwise all history is
  // cleared, since no entry can describe the change.
  if (clip_is_consistent(old) && clip_is_consistent(*state.clip)) {
    push_or_clear(state,
                  build_clip_swap_entry(kind, std::move(old), *state.clip, FrameRange{start, end}));
  } else {
    clear_history(state.history);
  }
  refresh_clip_waveform_cache(state);
  // The selection referred to frames of the clip as it was before the render, so it is dropped.
  state.edit_selection.reset();
  state.fit_clip_view = true;
  stop_audition(state, host);
}

void clear_editor(EditorState& state, HostPtr host) {
  stop_audition(state, host);
  state.clip.reset();
  ++state.clip_serial;
  clear_clip_cache(state.clip_waveform);
  clear_history(state.history);
  state.library_path.reset();
  state.imported_path.reset();
  state.overwrite_dialog_open = false;
  cancel_clip_editor_drag(state);
  state.edit_selection.reset();
  state.marker.reset();
  state.preview_range.reset();
  state.fit_clip_view = true;
  // Resets the view to its start at one frame per point.
  state.clip_view_start = 0.0;
  state.clip_frames_per_point = 1.0;
  state.grid = ClipGrid{};
  // The status depends on whether a source selection is present.
  set_status(state, state.source_selection ? "source preview restored" : "editor cleared");
}

}  // namespace quorvane

// The destructive edits of the loaded clip, one per button of the effect strip. Every edit runs
// the same frame: check, record what it is about to destroy as one history entry, make the
// editor's clip its own, change it, push the entry (a refused push clears the history, so undo
// never applies to a clip it does not describe), update selection and marker, rebuild the
// waveform tables, stop the audition and write one status line. A refused edit leaves samples,
// history, selection and marker as they were and says why on the status line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "kovra-core/src/host_context.hpp"
#include "src/clip_buffer.hpp"
#include "src/dsp/clipboard.hpp"
#include "src/dsp/fades.hpp"
#include "src/dsp/normalize.hpp"
#include "src/history.hpp"
#include "src/ui/editor_state.hpp"

namespace quorvane {

using HostPtr = const kovra::HostCallbacks*;

struct StatusText {
  std::string text;
  bool is_error = false;
};

// A value with an explicit sign and one decimal: "+3.0", "-1.5", "+0.0" (never "-0.0").
std::string format_decimal(float value);

// "LUFS-I -20.3 → -14.0 LUFS · +6.3 dB · peak -1.2 dBFS", then " · CLIP" with clipping on. An
// error when the resulting peak lies above full scale.
StatusText format_lufs_status(const NormalizeReport& report, bool clipping);

// The status line after a normalisation: what it applied, or why it changed nothing.
StatusText normalize_status(const NormalizeReport& report, NormalizeBy by, const char* label,
                            bool hard_clip);

// Whether the clipboard can be pasted into the clip: both well formed (channels times frames
// equal to their sample counts), the same channel count and the same sample rate.
bool paste_compatible(const ClipboardAudio& audio, const ClipBuffer& clip);

// Rebuilds the loaded clip's waveform tables, or empties them without a clip.
void refresh_clip_waveform_cache(EditorState& state);

void action_crop(EditorState& state, HostPtr host);
void action_trim(EditorState& state, HostPtr host);
void action_fade(EditorState& state, HostPtr host, FadeDirection direction);
void action_gain(EditorState& state, HostPtr host);
// PEAK: (Peak, PeakNormalization, "peak", peak_target_db);
// LUFS-I: (Loudness, LufsNormalization, "LUFS-I", lufs_target).
void action_normalize(EditorState& state, HostPtr host, NormalizeBy by, EditKind kind,
                      const char* label, float target);
// LUFS-I as a job beside the editor (editor_jobs.hpp): the loudness is measured and the range's
// new samples are made there, and the frame after the job swaps them into the clip as one
// history entry and reports as action_normalize does. Refused while another job runs.
void start_lufs_normalization(EditorState& state, HostPtr host);
void action_reverse(EditorState& state, HostPtr host);
void action_silence(EditorState& state, HostPtr host);
// Writes no history and leaves the audition playing.
void action_copy(EditorState& state);
// CUT (kind Cut, the removed audio becomes the clipboard) or DELETE (kind Delete).
void action_ripple_remove(EditorState& state, HostPtr host, EditKind kind);
void action_paste(EditorState& state, HostPtr host);
void action_wrap(EditorState& state, HostPtr host);
void action_rotate(EditorState& state, HostPtr host);

// Makes a clip built by WRAP or ROTATE the loaded clip with a whole-clip history entry that
// restores the selection [start, end) on undo.
void install_rendered_clip(EditorState& state, HostPtr host, ClipBuffer clip, std::size_t start,
                           std::size_t end, EditKind kind);

// Back to the source preview: audition stopped, clip, history, selections and grid gone. The
// clipboard, metadata row, level targets, CLIP and fade curves stay.
void clear_editor(EditorState& state, HostPtr host);

}  // namespace quorvane

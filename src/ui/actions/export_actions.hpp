// The editor's actions that turn audio into WAV files: which audio SAVE and DRAG WAV export, saving
// under the clip's metadata name (overwriting the library file the clip came from only when the
// whole clip is saved), time-stamped exports, the drag-out of a selection, opening the export
// folder in the file manager, and the EXPORT section of the effect strip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "src/clip_buffer.hpp"
#include "src/progress.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

inline constexpr std::string_view kLinuxDragUnavailable =
    "native drag-out is not available on Linux in this version";

// The audio SAVE and DRAG WAV export: the loaded clip's EDIT selection (or the whole clip), else
// the source selection rendered from the ring; none when that holds no frames.
std::optional<ClipBuffer> export_clip_range(const EditorState& state,
                                            const FrameSnapshot& snapshot);
// The frames of the loaded clip that SAVE and DRAG WAV export; none without a clip, or when the
// EDIT selection holds none of its frames.
std::optional<FrameRange> exported_frames(const EditorState& state);

// Whether an export of the loaded clip covers all of it (no EDIT selection limits it).
bool exports_whole_clip(const EditorState& state);

// Writes the clip as a new time-stamped file in the export folder and returns its path, or the
// message to show ("temp dir: ...", "wav: ...").
kovra::Result<std::filesystem::path> write_export_wav(EditorState& state, const ClipBuffer& clip);

// The tempo a saved clip's name carries: the host's when the grid follows a valid host tempo,
// else the manual tempo.
double naming_tempo(const EditorState& state, const FrameSnapshot& snapshot);

// Where SAVE writes the exported range: the export folder and a name with a free take number,
// and the metadata with that take. The whole clip may take the library file's own name back
// (in the spelling it has on disk); a part of the clip never does. Errors read "temp dir: ..."
// or "wav name: ...".
struct SaveName {
  std::filesystem::path folder;
  std::string name;
  ClipMetadata metadata;
};
kovra::Result<SaveName> save_clip_name(const EditorState& state, const FrameSnapshot& snapshot);

// What a save writes, decided on the editor's thread: a new time-stamped export (no clip
// loaded), a new file under the metadata name, or the library file rewritten in its own format.
struct SavePlan {
  std::filesystem::path folder;
  std::string name;               // the metadata name; empty for a time-stamped export
  bool overwrite = false;         // the name leads to the library file, which is rewritten
  bool whole = false;             // the whole loaded clip: the file becomes its library file
  std::uint64_t clip_serial = 0;  // the loaded clip the plan was made for
};

// Plans a save of the loaded clip (or, without one, a time-stamped export) with a free take
// number; saving the whole clip keeps that take in the metadata. Errors read "temp dir: ..." or
// "wav name: ...".
kovra::Result<SavePlan> plan_clip_save(EditorState& state, const FrameSnapshot& snapshot);
// Writes the audio as planned; any thread. Errors read "wav: ...".
kovra::Result<std::filesystem::path> write_planned_save(const SavePlan& plan,
                                                        const ClipBuffer& audio,
                                                        const ProgressSpan& progress = {});
// After the write: the clip remembers its library file (a whole clip still loaded), and the
// browser lists the new file on its next frame.
void note_planned_save(EditorState& state, const SavePlan& plan,
                       const std::filesystem::path& written);

// Saves under the metadata name with a free take number. When the whole loaded clip is saved and
// the name leads to the library file it came from, that file is rewritten in its own format;
// a part of the clip is always a new file and leaves the library file and the take alone.
kovra::Result<std::filesystem::path> save_clip_wav(EditorState& state, const ClipBuffer& clip,
                                                   const FrameSnapshot& snapshot);

// SAVE: the exported range written as save_clip_wav writes it, as a job beside the editor
// (editor_jobs.hpp); "saved " and the full path when it is done. Refused while another job runs.
void start_clip_save(EditorState& state, const FrameSnapshot& snapshot);

// DRAG WAV and the clip editor's drag-out: saved as SAVE would, then handed to the platform drag.
void drag_clip_out(EditorState& state, const FrameSnapshot& snapshot);
// The source overview's drag-out: a time-stamped export of the source selection.
void drag_source_selection_out(EditorState& state, const FrameSnapshot& snapshot);
// Writes the clip as a time-stamped export and hands that file to the platform drag; a failed
// write is the error status as is.
void prepare_and_drag_wav(EditorState& state, const ClipBuffer& clip);
// Hands a written file to the platform drag. Windows drags it to other programs (OLE) and reports
// "drag finished <name>" or "drag failed: ..."; Linux has no drag-out: the status says so. The
// file stays in the export folder and the GUI forgets the pointer press either way.
void start_drag_out(EditorState& state, const std::filesystem::path& path);
// The press that started a drag-out must not go on selecting or dragging in the editor.
void forget_pointer_press();

// The name a status line gives a file: its last component, or the whole path when that is not a
// plain name; invalid UTF-8 shows as U+FFFD.
std::string path_display_name(const std::filesystem::path& path);

// Starts the desktop's file manager on the folder without waiting for it
// (kovra::open_in_file_manager). A failure to start is ignored.
void open_export_folder(const std::filesystem::path& folder);

// A hover text, made only when it is shown.
using TooltipText = std::function<std::string()>;

// The EXPORT section: heading and the DRAG WAV, SAVE and DIR buttons (72 x 20 points each).
void export_section(EditorState& state, const FrameSnapshot& snapshot,
                    const TooltipText& drag_tooltip, const TooltipText& save_tooltip);

}  // namespace quorvane

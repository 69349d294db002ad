// WAV files dropped on the clip editor view: the hover test and its overlay, the import of the
// first WAV file of a drop, and, for a clip that came from a drop, the FILE line, the "SAVE FILE"
// button and the dialog that confirms writing the edited clip back over that file in its own
// format. The window shell delivers the hovering and dropped files with each frame's input.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kovra-core/src/host_context.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

enum class DropHover : std::uint8_t { NoFiles = 0, WavFile = 1, NoWavFile = 2 };

struct DropTest {
  DropHover hover = DropHover::NoFiles;
  std::vector<std::filesystem::path> dropped;  // this frame's dropped files
};

// The drop test of this frame: disabled, no files and nothing dropped. A file counts as WAV by
// the same test the import uses, so the overlay never invites a file the import then refuses.
DropTest hovered_wav_state(bool enabled);
// The test for a target rect (the view inset by 6 points): enabled while the pointer is in it,
// edges included.
DropTest drop_test(const ImRect& target);

std::optional<std::filesystem::path> first_dropped_wav_path(
    const std::vector<std::filesystem::path>& dropped);

// "DROP WAV TO EDIT" or "WAV FILES ONLY" over `rect`; nothing for NoFiles.
void paint_drop_overlay(ImDrawList& painter, const ImRect& rect, DropHover hover);

// Imports the first WAV file of a drop as the loaded clip, or says why not.
void import_dropped_files(EditorState& state, const kovra::HostCallbacks* host,
                          const FrameSnapshot& snapshot,
                          const std::vector<std::filesystem::path>& dropped);

// For a clip that came from a drop, in a view whose rect is `view` with a range to show: the
// FILE line, "SAVE FILE" (at [r - 132, t + 8] to [r - 50, t + 26]) and, while it is open, the
// overwrite dialog.
void imported_file_controls(EditorState& state, const ImRect& view);

// The dialog's OVERWRITE: writes the loaded clip back over the imported file, in its format and
// rate, as a job beside the editor (editor_jobs.hpp) that shares the clip; "saved " and the full
// path when it is done. Refused while another job runs.
void overwrite_imported_file(EditorState& state);

struct DialogClicks {
  bool cancel = false;
  bool overwrite = false;
};
DialogClicks overwrite_dialog_body(const std::filesystem::path& imported_path);
DialogClicks overwrite_dialog_buttons();

}  // namespace quorvane

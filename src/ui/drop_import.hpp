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
  std::vector<std::string> dropped;  // this frame's dropped paths
};

// The drop test of this frame: disabled, no files and nothing dropped. A file counts as WAV by
// the same test the import uses, so the overlay never invites a file the import then refuses.
DropTest hovered_wav_state(bool enabled);

std::optional<std::filesystem::path> first_dropped_wav_path(
    const std::vector<std::string>& dropped);

// "DROP WAV TO EDIT" or "WAV FILES ONLY" over `rect`; nothing for NoFiles.
void paint_drop_overlay(ImDrawList& painter, const ImRect& rect, DropHover hover);

// Imports the first WAV file of a drop as the loaded clip, or says why not.
void import_dropped_files(EditorState& state, const kovra::HostCallbacks* host,
                          const FrameSnapshot& snapshot, const std::vector<std::string>& dropped);

// The drop target's part of one frame of the clip editor view `view` (the view's whole rect):
// begin runs the drop test for the view inset by 6 points and imports a drop; end draws the FILE
// line, "SAVE FILE" and the overwrite dialog (while the view shows a non-empty range) and paints
// the overlay last, over everything else of the view.
DropHover begin_drop_target(EditorState& state, const kovra::HostCallbacks* host,
                            const FrameSnapshot& snapshot, const ImRect& view);
void end_drop_target(EditorState& state, const ImRect& view, DropHover hover);

// Where "SAVE FILE" sits in the view; presses there are the button's, never the waveform's.
ImRect save_file_button_rect(const ImRect& view);
bool save_file_button_shown(const EditorState& state);

struct DialogClicks {
  bool cancel = false;
  bool overwrite = false;
};
DialogClicks overwrite_dialog_body(const std::filesystem::path& imported_path);
DialogClicks overwrite_dialog_buttons();

}  // namespace quorvane

// Operations of the export actions that the clip browser and the WAV drop import call. Kept here,
// small, until the export actions bring their own versions; the behaviour is the one the browser
// and the import rely on.
#pragma once

#include <filesystem>
#include <string>

#include "src/ui/editor_state.hpp"

namespace quorvane {

// The path's last component when it is a plain name, else the whole path; invalid UTF-8 replaced.
std::string path_display_name(const std::filesystem::path& path);

// Hands a written file to the platform's drag. This build has no native drag-out: the status
// says so, and the GUI forgets the press so the widget under the pointer does not act on it.
void start_drag_out(EditorState& state, const std::filesystem::path& path);

}  // namespace quorvane

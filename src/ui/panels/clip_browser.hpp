// The clip browser: the right-hand column listing the WAV files of the export folder, newest
// first, with a search field, and from each row preview, load into the clip editor, retitle,
// delete and drag-out. It runs inside its side panel once per frame on the editor's thread. A
// file read for preview or LOAD IN EDITOR runs as a job beside the editor (clip_reads.hpp); the
// folder scan, renames and deletes are quick calls made in the frame. Audio reaches the audio
// thread only through the audition hand-off.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "kovra-core/src/host_context.hpp"
#include "src/clip_list.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// What a row asks for in a frame: at most one per frame, performed after the list is drawn.
namespace browser_action {
struct DragOut {
  std::filesystem::path path;
};
struct Preview {
  std::filesystem::path path;
};
struct StopPreview {};
struct LoadInEditor {
  std::filesystem::path path;
};
struct BeginRename {
  std::filesystem::path path;
};
struct CommitRename {
  std::filesystem::path path;
  std::string title;
  std::optional<NamedClip> metadata;
};
struct CancelRename {};
struct DeleteClip {
  std::filesystem::path path;
};
}  // namespace browser_action

using ClipBrowserAction = std::variant<browser_action::DragOut, browser_action::Preview,
                                       browser_action::StopPreview, browser_action::LoadInEditor,
                                       browser_action::BeginRename, browser_action::CommitRename,
                                       browser_action::CancelRename, browser_action::DeleteClip>;

inline constexpr float kClipRowHeight = 47.0f;  // plus the style's vertical item spacing

// The browser's contents for one frame, drawn into the current (panel) region.
void clip_browser_panel(EditorState& state, const kovra::HostCallbacks* host,
                        const FrameSnapshot& snapshot);

// The clock that paces unforced rescans: the GUI's own monotonic frame time, so a scripted clock
// drives it in tests.
std::chrono::steady_clock::time_point browser_clock_now();
// That clock at `seconds` of GUI time.
std::chrono::steady_clock::time_point browser_clock_at(double seconds);

// Whether a scan of the export folder now would list other files than the model holds (or
// fail otherwise); the model is left as it is.
bool clip_list_differs_from_folder(const ClipListModel& model);

// Rescans the export folder when forced, when a rescan was requested (the editor wrote a file,
// or the window opened), or when a second has passed since the last scan. Returns whether it
// scanned.
bool refresh_clip_list(EditorState& state, bool force, std::chrono::steady_clock::time_point now);

void perform_clip_browser_action(EditorState& state, const kovra::HostCallbacks* host,
                                 const FrameSnapshot& snapshot, ClipBrowserAction action);

// "CLIPS · 12", or "CLIPS · 5/12" while the search holds more than white space.
std::string clip_list_heading(const ClipListModel& model);

// Rows [first, last) of `count` to lay out for a viewport of the scroll area, at a fixed pitch.
struct RowRange {
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const RowRange&) const = default;
};
RowRange clip_row_range(float viewport_top, float viewport_bottom, float pitch, std::size_t count);

}  // namespace quorvane

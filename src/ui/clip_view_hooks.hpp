// Where the clip editor view hands over to the actions that live elsewhere: the WAV drop test and
// import, the imported file's FILE line / "SAVE FILE" / overwrite dialog, the drop overlay and the
// drag-out of a clip. Until those actions exist here they do nothing (no drop ever arrives, no
// file is imported, a drag-out leaves the view idle).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "kovra-core/src/host_context.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// This frame's drop test over the view: the hover state (0 no files, 1 a WAV file hovers, 2 only
// other files) and the files dropped in this frame.
struct ClipViewDrop {
  std::uint8_t hover = 0;
  std::vector<std::filesystem::path> dropped;
};

ClipViewDrop clip_view_drop_test(const ImRect& target);
void clip_view_drop_import(EditorState& state, const kovra::EditorContext& context,
                           const FrameSnapshot& snapshot, const ClipViewDrop& drop);
// FILE line, "SAVE FILE" and the overwrite dialog, for a view whose rect is [l, t] to [r, b].
void clip_view_imported_file(EditorState& state, const ImRect& view);
void clip_view_drop_overlay(ImDrawList& painter, const ImRect& target, const ClipViewDrop& drop);
// The clip (or its EDIT selection), or without a clip the source selection, dragged out.
void clip_view_drag_out(EditorState& state, const FrameSnapshot& snapshot);

}  // namespace quorvane

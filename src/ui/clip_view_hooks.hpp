// Where the clip editor view hands over to the actions that live elsewhere: the WAV drop test,
// import and overlay, and the imported file's FILE line / "SAVE FILE" / overwrite dialog
// (drop_import.hpp), and the drag-out of a clip (export_actions.hpp).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "kovra-core/src/host_context.hpp"
#include "src/ui/drop_import.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// This frame's drop test over the view: the hover state and the files dropped in this frame.
using ClipViewDrop = DropTest;

ClipViewDrop clip_view_drop_test(const ImRect& target);
void clip_view_drop_import(EditorState& state, const kovra::EditorContext& context,
                           const FrameSnapshot& snapshot, const ClipViewDrop& drop);
// FILE line, "SAVE FILE" and the overwrite dialog, for a view whose rect is [l, t] to [r, b].
void clip_view_imported_file(EditorState& state, const ImRect& view);
void clip_view_drop_overlay(ImDrawList& painter, const ImRect& target, const ClipViewDrop& drop);
// The clip (or its EDIT selection), or without a clip the source selection, dragged out.
void clip_view_drag_out(EditorState& state, const FrameSnapshot& snapshot);

}  // namespace quorvane

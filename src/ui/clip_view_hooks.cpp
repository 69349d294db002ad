/*
 * Forwards the clip editor view's drop test, drop import, imported-file controls, drop overlay and
 * drag-out to the drop-import and export actions. Each hook only adapts its arguments, such as the
 * host callbacks taken from the editor context or the hover state from the drop test.
 */
#include "src/ui/clip_view_hooks.hpp"

#include "src/ui/export_actions.hpp"

namespace quorvane {

ClipViewDrop clip_view_drop_test(const ImRect& target) {
  return drop_test(target);
}

void clip_view_drop_import(EditorState& state, const kovra::EditorContext& context,
                           const FrameSnapshot& snapshot, const ClipViewDrop& drop) {
  import_dropped_files(state, context.callbacks.get(), snapshot, drop.dropped);
}

void clip_view_imported_file(EditorState& state, const ImRect& view) {
  imported_file_controls(state, view);
}

void clip_view_drop_overlay(ImDrawList& painter, const ImRect& target, const ClipViewDrop& drop) {
  paint_drop_overlay(painter, target, drop.hover);
}

void clip_view_drag_out(EditorState& state, const FrameSnapshot& snapshot) {
  drag_clip_out(state, snapshot);
}

}  // namespace quorvane

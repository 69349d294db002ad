#include "src/ui/clip_view_hooks.hpp"

namespace quorvane {

ClipViewDrop clip_view_drop_test(const ImRect& /*target*/) {
  return {};
}

void clip_view_drop_import(EditorState& /*state*/, const kovra::EditorContext& /*context*/,
                           const FrameSnapshot& /*snapshot*/, const ClipViewDrop& /*drop*/) {}

void clip_view_imported_file(EditorState& /*state*/, const ImRect& /*view*/) {}

void clip_view_drop_overlay(ImDrawList& /*painter*/, const ImRect& /*target*/,
                            const ClipViewDrop& /*drop*/) {}

void clip_view_drag_out(EditorState& /*state*/, const FrameSnapshot& /*snapshot*/) {}

}  // namespace quorvane

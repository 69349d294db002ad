// The drag-out of the Windows build: OLE's drag loop with the written file.
#include "platform/files/path_text.hpp"
#include "platform/window/win32/ole_drag.hpp"
#include "src/ui/actions/export_actions.hpp"

namespace quorvane {
namespace {

void start_drag_out_windows(EditorState& state, const std::filesystem::path& path) {
  const std::string name = path_display_name(path);
  set_status(state, "dragging " + name);
  // Blocks until the file is dropped somewhere or the drag is cancelled.
  const kovra::Status dragged = kovra::win32::start_native_drag(kovra::path_to_utf8(path));
  forget_pointer_press();
  if (dragged) {
    set_status(state, "drag finished " + name);
  } else {
    set_status_error(state, "drag failed: " + dragged.error());
  }
}

}  // namespace

void start_drag_out(EditorState& state, const std::filesystem::path& path) {
  start_drag_out_windows(state, path);
}

}  // namespace quorvane

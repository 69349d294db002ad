// The drag-out of a build without a native one.
#include <string>

#include "src/ui/actions/export_actions.hpp"

namespace quorvane {

void start_drag_out(EditorState& state, const std::filesystem::path& path) {
  set_status(state, "dragging " + path_display_name(path));
  forget_pointer_press();
  set_status_error(state, "drag failed: " + std::string(kLinuxDragUnavailable));
}

}  // namespace quorvane

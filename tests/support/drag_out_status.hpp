// What a drag-out leaves in the status line on this build. Windows drags the file to other
// programs; in a test no button is held, so the drag ends at once (a drop onto nothing), which is
// a finished drag. Linux has no native drag-out.
#pragma once

#include <filesystem>
#include <string>

#include "src/ui/actions/export_actions.hpp"

namespace quorvane::testing {

inline constexpr bool kNativeDragOut =
#if defined(_WIN32)
    true;
#else
    false;
#endif

inline std::string drag_out_status(const std::filesystem::path& dragged) {
  if (kNativeDragOut) return "drag finished " + path_display_name(dragged);
  return "drag failed: " + std::string(kLinuxDragUnavailable);
}

}  // namespace quorvane::testing

/*
 * Gives a file its status-line name (the plain file name, else the whole path, made valid UTF-8)
 * and hands a file to the drag-out, which reports it and releases ImGui's pointer press.
 */
#include "src/ui/browser_seams.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/unicode.hpp"
#include "src/clip_path.hpp"

namespace quorvane {

std::string path_display_name(const std::filesystem::path& path) {
  if (auto name = plain_file_name(path)) return kovra::to_valid_utf8_lossy(*name);
  return kovra::to_valid_utf8_lossy(path.string());
}

void start_drag_out(EditorState& state, const std::filesystem::path& path) {
  set_status(state, "dragging " + path_display_name(path));
  // GImGui is null without a current ImGui context, and then there is no press to release.
  if (GImGui != nullptr) {
    ImGui::ClearActiveID();
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown) down = false;
  }
  set_status_error(state, "drag failed: native drag-out is not available on Linux in this version");
}

}  // namespace quorvane

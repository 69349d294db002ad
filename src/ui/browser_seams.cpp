#include "src/ui/browser_seams.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "platform/unicode.hpp"
#include "src/clip_naming.hpp"
#include "src/clip_path.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

std::string path_display_name(const std::filesystem::path& path) {
  if (auto name = plain_file_name(path)) return kovra::to_valid_utf8_lossy(*name);
  return kovra::to_valid_utf8_lossy(path.string());
}

void start_drag_out(EditorState& state, const std::filesystem::path& path) {
  set_status(state, "dragging " + path_display_name(path));
  if (GImGui != nullptr) {
    ImGui::ClearActiveID();
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown) down = false;
  }
  set_status_error(state, "drag failed: native drag-out is not available on Linux in this version");
}

void apply_name_metadata(EditorState& state, const std::filesystem::path& path) {
  const auto parsed = parse_clip_file_name(path);
  if (!parsed) return;
  state.metadata = parsed->metadata;
  const double bpm = parsed->bpm;
  if (std::isfinite(bpm) && bpm >= 20.0 && bpm <= 999.0 &&
      musical_grid_valid(120.0, state.grid.numerator, state.grid.denominator)) {
    state.grid.manual_bpm = bpm;
    state.grid.tempo_source = TempoSource::Manual;
  }
}

}  // namespace quorvane

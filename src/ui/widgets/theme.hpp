// The editor's look: the GUI library's dark style with the product's palette.
#pragma once

#include <imgui.h>

namespace quorvane {

void apply_editor_theme(ImGuiStyle& style);

}  // namespace quorvane

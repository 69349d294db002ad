// The recorder's editor as the plug-in hands it to a host: a bridge editor of 1040 x 600
// points (820 x 473 to 1920 x 1280, aspect ratio kept), resizable, with the recorder's theme and
// font. The frame it draws so far is the window's background and the header strip with the
// product's title.
#pragma once

#include <imgui.h>

#include <memory>

#include "kovra-core/src/editor.hpp"
#include "src/params.hpp"

namespace quorvane {

inline constexpr std::uint32_t kEditorWidth = 1040;
inline constexpr std::uint32_t kEditorHeight = 600;
inline constexpr float kHeaderHeight = 47.0f;

std::unique_ptr<kovra::Editor> open_editor(std::shared_ptr<RecorderParams> params);

// The recorder's visual style.
void apply_recorder_theme(ImGuiStyle& style);

}  // namespace quorvane

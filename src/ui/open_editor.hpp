// The recorder's editor as the plug-in hands it to a host: a bridge editor of 1040 x 600 points
// (820 x 473 to 1920 x 1280, aspect ratio kept), resizable, with the recorder's theme and font,
// holding the editor state restored from the session the previous editor left.
#pragma once

#include <cstdint>
#include <memory>

#include "kovra-core/src/editor.hpp"
#include "src/params.hpp"

namespace quorvane {

inline constexpr std::uint32_t kEditorWidth = 1040;
inline constexpr std::uint32_t kEditorHeight = 600;

std::unique_ptr<kovra::Editor> open_editor(std::shared_ptr<RecorderParams> params);

}  // namespace quorvane

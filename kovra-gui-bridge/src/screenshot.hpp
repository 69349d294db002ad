// Rendering one GUI frame without a window, on a GPU device of its own, and reading it back.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kovra-core/src/editor.hpp"

namespace kovra::gui {

// The image the editor interface hands out: RGBA, rows top to bottom, width x 4 bytes, no padding.
using EditorScreenshot = kovra::EditorScreenshot;

struct ScreenshotRequest {
  std::uint32_t width = 0, height = 0;       // logical size in points
  float scale = 1.0f;                        // pixels per point
  std::function<void(ImGuiStyle&)> theme;    // applied to a fresh context; none: built-in style
  std::span<const std::uint8_t> font_bytes;  // installed when not empty
  std::function<void()> ui;                  // the pass's UI (ImGui calls)
};

// Pixel size of a logical size at a scale: truncated, kept within 0..2^32-1.
std::uint32_t screenshot_pixels(std::uint32_t points, float scale);
// Bytes per row of the read-back buffer: width x 4 rounded up to 256, in 64 bits.
std::uint64_t screenshot_padded_row(std::uint32_t width_px);

// None when no adapter or device can be had, when a pixel dimension is 0 or above the device's
// texture limit, or when the read-back fails.
std::optional<EditorScreenshot> render_screenshot(const ScreenshotRequest& request);

}  // namespace kovra::gui

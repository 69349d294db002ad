#include "kovra-gui-bridge/src/screenshot.hpp"

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "kovra-gui-bridge/src/paint_renderer.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/numeric.hpp"

namespace kovra::gui {

std::uint32_t screenshot_pixels(std::uint32_t points, float scale) {
  return saturate_cast<std::uint32_t>(static_cast<float>(points) * scale);
}

std::uint64_t screenshot_padded_row(std::uint32_t width_px) {
  return (std::uint64_t{width_px} * 4 + 255) & ~std::uint64_t{255};
}

std::optional<EditorScreenshot> render_screenshot(const ScreenshotRequest& request) {
  // Sizes are checked before anything is built: a zero size or one beyond the device's texture
  // limit gives no image (and a huge scale would otherwise bake giant fonts first).
  const std::uint32_t width_px = screenshot_pixels(request.width, request.scale);
  const std::uint32_t height_px = screenshot_pixels(request.height, request.scale);
  if (width_px == 0 || height_px == 0) return std::nullopt;
  gpu::DeviceOptions options;
  options.label = "kovra-screenshot";
  auto device = gpu::open_device(std::move(options));
  if (!device) return std::nullopt;
  const std::uint32_t limit = (*device)->max_texture_dimension();
  if (width_px > limit || height_px > limit) return std::nullopt;

  GuiContext context;
  if (request.theme) request.theme(context.style());
  if (!request.font_bytes.empty()) install_font(context, request.font_bytes);
  FrameInput input;
  input.width = static_cast<float>(request.width);
  input.height = static_cast<float>(request.height);
  input.pixels_per_point = request.scale;
  const auto ui = [&] {
    if (request.ui) request.ui();
  };
  auto frame = context.run_pass(input, ui);
  if (!frame) return std::nullopt;
  // Texts with characters the atlas lacks are drawn right only once it is re-baked with them:
  // one more pass then (the textures of the first one still count, e.g. images it created).
  TextureChanges earlier;
  if (context.glyphs_pending()) {
    earlier = std::move(frame->textures);
    frame = context.run_pass(std::move(input), ui);
    if (!frame) return std::nullopt;
  }

  EditorScreenshot shot;
  PaintRenderer paint(**device);
  if (!paint.upload(earlier) || !paint.upload(frame->textures)) return std::nullopt;
  static constexpr float kClear[4] = {0.12f, 0.12f, 0.14f, 1.0f};
  const gpu::UiPass pass = paint.prepare(frame->lists, frame->pixels_per_point, width_px, height_px,
                                         kClear, frame->display_pos);
  auto pixels = (*device)->draw_offscreen(pass, width_px, height_px);
  paint.release(earlier);
  paint.release(frame->textures);
  if (!pixels) return std::nullopt;
  shot.width = width_px;
  shot.height = height_px;
  shot.pixels = std::move(*pixels);
  return shot;
}

}  // namespace kovra::gui

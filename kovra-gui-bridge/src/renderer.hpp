// GpuRenderer: draws the editor's GUI into its window through the GPU layer (surface, device,
// queue, surface configuration and the paint renderer for that device).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kovra-gui-bridge/src/paint_data.hpp"
#include "kovra-gui-bridge/src/paint_renderer.hpp"
#include "platform/gpu/gpu.hpp"

namespace kovra::gui {

class GpuRenderer {
 public:
  GpuRenderer(std::unique_ptr<gpu::Device> device, gpu::SurfaceFormat format, std::uint32_t width,
              std::uint32_t height);
  ~GpuRenderer();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t max_texture_dimension() const { return max_texture_dimension_; }
  const gpu::SurfaceFormat& surface_format() const { return format_; }
  // How long the last frame waited for its surface image (0 before the first frame).
  std::chrono::nanoseconds last_acquire() const { return last_acquire_; }
  gpu::Device& device() { return *device_; }

 private:
  friend void renderer_resize(GpuRenderer&, std::uint32_t, std::uint32_t);
  friend void renderer_paint(GpuRenderer&, const TextureChanges&, std::span<const PaintList>,
                             float);

  std::unique_ptr<gpu::Device> device_;
  PaintRenderer paint_;
  gpu::SurfaceFormat format_;
  std::uint32_t width_, height_;
  std::uint32_t max_texture_dimension_;
  std::chrono::nanoseconds last_acquire_{0};
};

// Creates the renderer for a window at width x height pixels. None when a dimension is 0 or the
// surface, adapter or device cannot be had; the reason is printed as one line on standard error.
// The device-lost flag is set when the device is lost later.
std::unique_ptr<GpuRenderer> renderer_create(const gpu::NativeWindow& window, std::uint32_t width,
                                             std::uint32_t height,
                                             std::shared_ptr<std::atomic<bool>> device_lost);

// Zero dimensions are ignored; others are clamped to the device's texture limit.
void renderer_resize(GpuRenderer& renderer, std::uint32_t width, std::uint32_t height);

// Uploads the texture changes, draws the lists (cleared to opaque black) and presents; a frame
// without a surface image is skipped. Frees the textures the changes release.
void renderer_paint(GpuRenderer& renderer, const TextureChanges& textures,
                    std::span<const PaintList> lists, float pixels_per_point);

// A renderer paints this frame's data; convenience for the window handler.
inline void renderer_paint(GpuRenderer& renderer, const PaintFrame& frame) {
  renderer_paint(renderer, frame.textures, frame.lists, frame.pixels_per_point);
}

}  // namespace kovra::gui

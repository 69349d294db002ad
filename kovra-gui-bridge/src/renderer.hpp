// What paints the editor's frames into its window: the FrameRenderer interface the window's
// handler and render thread paint through (tests stand in their own), and GpuRenderer, which
// draws through the GPU layer (surface, device, queue, surface configuration and the paint
// renderer for that device).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "kovra-gui-bridge/src/paint_data.hpp"
#include "kovra-gui-bridge/src/paint_renderer.hpp"
#include "platform/gpu/gpu.hpp"

namespace kovra::gui {

class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  // Sizes beyond the device's largest 2D texture side are clamped to it.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual void paint(const PaintFrame& frame) = 0;
  // How long the last painted frame waited for its surface image.
  virtual std::chrono::nanoseconds last_acquire() const = 0;
};

class GpuRenderer final : public FrameRenderer {
 public:
  GpuRenderer(std::unique_ptr<gpu::Device> device, gpu::SurfaceFormat format, std::uint32_t width,
              std::uint32_t height);
  ~GpuRenderer() override;

  // Zero dimensions are ignored; others are clamped to the device's texture limit.
  void resize(std::uint32_t width, std::uint32_t height) override;
  // Uploads the frame's texture changes, draws its lists (cleared to opaque black) and presents;
  // a frame without a surface image is skipped. Frees the textures the changes release.
  void paint(const PaintFrame& frame) override;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t max_texture_dimension() const { return max_texture_dimension_; }
  const gpu::SurfaceFormat& surface_format() const { return format_; }
  // 0 before the first frame.
  std::chrono::nanoseconds last_acquire() const override { return last_acquire_; }
  gpu::Device& device() { return *device_; }

 private:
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

}  // namespace kovra::gui

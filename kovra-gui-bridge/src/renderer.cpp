/*
 * Opens a GPU device on a window surface, picks a surface format and configures the surface at a
 * size clamped to the device's largest texture dimension, then wraps all of this in GpuRenderer. A
 * device loss is reported through the device's callback, which sets the shared flag and logs.
 * paint() runs one frame through the PaintRenderer: upload textures, prepare the pass, draw it,
 * tell the tracker whether it was presented, then free textures. resize() reconfigures the surface
 * and forces the next frame to be drawn in full.
 */
#include "kovra-gui-bridge/src/renderer.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kovra::gui {

namespace {

void log_renderer(const char* level, const std::string& message) {
  std::fprintf(stderr, "[%s kovra_gui::renderer] %s\n", level, message.c_str());
}

}  // namespace

// paint_ is built from *device_, which relies on device_ being declared before paint_, since
// members are initialised in declaration order.
GpuRenderer::GpuRenderer(std::unique_ptr<gpu::Device> device, gpu::SurfaceFormat format,
                         std::uint32_t width, std::uint32_t height)
    : device_(std::move(device)),
      paint_(*device_),
      format_(format),
      width_(width),
      height_(height),
      max_texture_dimension_(device_->max_texture_dimension()) {}

// The paint renderer's textures go before the device that made them.
GpuRenderer::~GpuRenderer() = default;

std::unique_ptr<GpuRenderer> renderer_create(const gpu::NativeWindow& window, std::uint32_t width,
                                             std::uint32_t height,
                                             std::shared_ptr<std::atomic<bool>> device_lost) {
  // A zero size gives no renderer, and no device is opened.
  if (width == 0 || height == 0) return nullptr;
  gpu::DeviceOptions options;
  options.label = "kovra-editor";
  options.window = window;
  // The callback keeps its own copy of the shared flag, so the flag stays valid for as long as the
  // device holds the callback.
  options.on_device_lost = [device_lost](const gpu::DeviceLoss& loss) {
    if (device_lost) device_lost->store(true, std::memory_order_release);
    log_renderer("WARN", "GPU device lost (" + loss.reason + "): " + loss.message);
  };
  options.on_uncaptured_error = [](const std::string& message) {
    log_renderer("ERROR", "uncaptured GPU error: " + message);
  };
  auto device = gpu::open_device(std::move(options));
  if (!device) {
    // Without a renderer the editor stays blank: say why, once.
    std::fprintf(stderr, "editor renderer unavailable: %s\n", device.error().c_str());
    return nullptr;
  }
  const auto formats = (*device)->surface_formats();
  const auto chosen = gpu::choose_surface_format(formats);
  if (!chosen) {
    std::fprintf(stderr, "editor renderer unavailable: the window surface offers no format\n");
    return nullptr;
  }
  const std::uint32_t limit = (*device)->max_texture_dimension();
  // For example, a width of 20000 with a limit of 16384 becomes 16384.
  width = std::min(width, limit);
  height = std::min(height, limit);
  if (auto configured = (*device)->configure_surface(formats[*chosen], width, height);
      !configured) {
    std::fprintf(stderr, "editor renderer unavailable: %s\n", configured.error().c_str());
    return nullptr;
  }
  return std::make_unique<GpuRenderer>(std::move(*device), formats[*chosen], width, height);
}

void GpuRenderer::resize(std::uint32_t width, std::uint32_t height) {
  // A zero size is ignored, and the previous surface size stays.
  if (width == 0 || height == 0) return;
  width_ = std::min(width, max_texture_dimension_);
  height_ = std::min(height, max_texture_dimension_);
  // After the surface is reconfigured its content is unknown, so the next pass is drawn in full.
  paint_.invalidate();
  if (auto s = device_->configure_surface(format_, width_, height_); !s) {
    log_renderer("ERROR", "surface reconfiguration failed: " + s.error());
  }
}

void GpuRenderer::paint(const PaintFrame& frame) {
  // Upload errors are logged, but the frame is still drawn; draws of textures that are missing are
  // skipped.
  if (auto s = paint_.upload(frame.textures); !s) {
    log_renderer("ERROR", "texture upload failed: " + s.error());
  }
  static constexpr float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const gpu::UiPass pass =
      paint_.prepare(frame.lists, frame.pixels_per_point, width_, height_, kClear);
  auto result = device_->draw_to_surface(pass);
  // A draw that succeeded but was not presented counts as a dropped frame, so the next pass is
  // drawn in full.
  paint_.drawn(result && result->presented);
  if (result) {
    last_acquire_ = result->acquire_time;
  } else if (!device_->lost()) {
    log_renderer("ERROR", "frame failed: " + result.error());
  }
  // Textures are freed only after the pass that may sample them has been drawn.
  paint_.release(frame.textures);
}

}  // namespace kovra::gui

// A thin GPU layer for drawing textured 2D triangle lists (the editor's GUI): Vulkan on Linux
// (vulkan/), Direct3D 12 on Windows (d3d12/), one of them per build behind this interface.
//
// The system's libraries are opened at run time (the Vulkan loader; d3d12.dll, dxgi.dll and the
// shader compiler), so a program that uses this layer still starts and runs without them; every
// entry point reports a missing library, adapter or device as an error value. Software devices
// (Mesa's lavapipe, Direct3D's WARP) are accepted like any other. No Vulkan, Direct3D, X11 or
// Win32 type appears here: windows are passed as plain handles.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kovra::gpu {

// A native window to present into. Linux: an X11 `Display*` and its `Window` id; Windows: the
// HWND in `window` (`display` unused).
struct NativeWindow {
  std::uintptr_t display = 0;
  std::uintptr_t window = 0;
};

// One format a window surface supports (a VkFormat and VkColorSpaceKHR value, or a DXGI_FORMAT
// with colour space 0) and whether it encodes sRGB.
struct SurfaceFormat {
  std::uint32_t format = 0;
  std::uint32_t color_space = 0;
  bool srgb = false;
};

// The surface format a GUI is drawn in: the GUI blends in sRGB byte values, so the first format
// that does not encode sRGB; when every format is sRGB, the first. None when the list is empty.
std::optional<std::size_t> choose_surface_format(std::span<const SurfaceFormat> formats);

// Fails for a zero side or one above `limit` (the device's largest texture side); `what` names
// the image in the message ("texture", "image").
Status size_within_limits(const char* what, std::uint32_t width, std::uint32_t height,
                          std::uint32_t limit);

// One vertex as the GUI tessellates it (position in points, texture coordinate, RGBA8 colour).
struct UiVertex {
  float x, y;
  float u, v;
  std::uint32_t rgba;
};
static_assert(sizeof(UiVertex) == 20);

class Texture;

// One indexed draw: `index_count` 16-bit indices from `first_index`, each added to `vertex_offset`,
// clipped to the scissor rectangle (pixels), sampling `texture`.
struct UiDraw {
  std::uint32_t scissor_x = 0, scissor_y = 0, scissor_width = 0, scissor_height = 0;
  const Texture* texture = nullptr;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  std::int32_t vertex_offset = 0;
};

// A rectangle of whole pixels; an empty one (zero width or height) covers nothing.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width == 0 || height == 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Everything one frame draws: vertex positions are mapped to pixels as
// pixel = position * scale + translate, then to the target's normalised coordinates.
struct UiPass {
  std::span<const UiVertex> vertices;
  std::span<const std::uint16_t> indices;
  std::span<const UiDraw> draws;
  float scale[2] = {1.0f, 1.0f};
  float translate[2] = {0.0f, 0.0f};
  float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The part of the target that can differ from the previous pass drawn to the same surface
  // (empty: nothing); none: all of it. A hint that lets a device keep the rest of its last image:
  // it may always draw more. Only the Vulkan device honours it, on surfaces whose images it can
  // copy into (it draws into a canvas kept between frames and copies that whole); Direct3D 12
  // draws every frame whole (its flip-model swap chain keeps no image to build on), and
  // offscreen draws ignore it.
  std::optional<PixelRect> damage;
};

// Outcome of drawing into a window surface.
struct PresentResult {
  bool presented = false;                    // false: no surface image this time, frame dropped
  std::chrono::nanoseconds acquire_time{0};  // time spent waiting for the surface image
};

// Why a device stopped working; reported once per device.
struct DeviceLoss {
  std::string reason;   // "Unknown" or "Destroyed"
  std::string message;  // the driver's words
};

struct DeviceOptions {
  std::string label = "kovra-gpu";
  // Present into this window; the adapter must be able to. None: an offscreen-only device.
  std::optional<NativeWindow> window;
  // Called (on the thread that noticed it) when the device is lost, and for errors of GPU calls
  // that nothing else reports.
  std::function<void(const DeviceLoss&)> on_device_lost;
  std::function<void(const std::string&)> on_uncaptured_error;
};

// A GPU texture: RGBA, 8 bits per channel, not sRGB-encoded, sampled with linear filtering.
class Texture {
 public:
  virtual ~Texture() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
};

// Instance, adapter, device and queue, plus the window surface when one was asked for. Used by one
// thread at a time; two devices may run on two threads.
class Device {
 public:
  virtual ~Device() = default;

  virtual std::uint32_t max_texture_dimension() const = 0;
  virtual std::string adapter_name() const = 0;
  virtual bool lost() const = 0;

  // Textures. Uploads complete before the call returns. Destroying a texture waits until no
  // submitted frame uses it any more.
  virtual Result<std::unique_ptr<Texture>> create_texture(std::uint32_t width,
                                                          std::uint32_t height) = 0;
  // Writes `rgba` (width x height x 4 bytes, tightly packed) at (x, y) of the texture.
  virtual Status update_texture(Texture& texture, std::uint32_t x, std::uint32_t y,
                                std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> rgba) = 0;

  // Window surface (only on a device created with a window).
  virtual std::vector<SurfaceFormat> surface_formats() const = 0;
  // (Re)configures presentation: the format, the size in pixels (clamped to what the surface
  // allows), vertical sync, at most two frames queued.
  virtual Status configure_surface(const SurfaceFormat& format, std::uint32_t width,
                                   std::uint32_t height) = 0;
  // Acquires the next surface image, draws the pass into it (cleared first) and presents it.
  virtual Result<PresentResult> draw_to_surface(const UiPass& pass) = 0;

  // Draws the pass into a new offscreen RGBA8 (not sRGB) image of width x height pixels (cleared
  // first) and reads it back: rows top to bottom, width x 4 bytes each, no padding. Fails for a
  // zero size or one above max_texture_dimension().
  virtual Result<std::vector<std::uint8_t>> draw_offscreen(const UiPass& pass, std::uint32_t width,
                                                           std::uint32_t height) = 0;
};

// Opens the build's GPU API and a device on it. Vulkan: the loader, an instance (with
// window-surface support when a window is given), the surface, an adapter (discrete, then
// integrated, virtual, software) that can draw and present, and a device; Direct3D 12: the
// libraries, the device the process shares (d3d12/device.hpp) and a queue. The error says
// which step failed: "no Vulkan loader", "no adapter", "no renderer: d3dcompiler_47.dll is
// missing" and the like.
Result<std::unique_ptr<Device>> open_device(DeviceOptions options);

// Whether the Vulkan loader library can be opened at all (cached); false in the Windows build.
bool vulkan_loader_available();

}  // namespace kovra::gpu

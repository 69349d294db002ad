/*
 * Helpers shared by the GPU backends: choosing which offered surface format to use, and checking a
 * width and height against a device's largest side.
 */
#include <string>

#include "platform/gpu/gpu.hpp"

namespace kovra::gpu {

std::optional<std::size_t> choose_surface_format(std::span<const SurfaceFormat> formats) {
  if (formats.empty()) return std::nullopt;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // The first non-sRGB format wins; when every one is sRGB, index 0 is used.
    if (!formats[i].srgb) return i;
  }
  return 0;
}

Status size_within_limits(const char* what, std::uint32_t width, std::uint32_t height,
                          std::uint32_t limit) {
  if (width != 0 && height != 0 && width <= limit && height <= limit) return {};
  return Error{std::string(what) + " size " + std::to_string(width) + " x " +
               std::to_string(height) + " is outside the device's limits"};
}

}  // namespace kovra::gpu

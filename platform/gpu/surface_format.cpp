#include "platform/gpu/gpu.hpp"

namespace kovra::gpu {

std::optional<std::size_t> choose_surface_format(std::span<const SurfaceFormat> formats) {
  if (formats.empty()) return std::nullopt;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (!formats[i].srgb) return i;
  }
  return 0;
}

}  // namespace kovra::gpu

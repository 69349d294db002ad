// The Windows build has no GPU layer yet (its Direct3D 12 one comes in platform/gpu/d3d12_*):
// every device request fails with the reason, so the editor runs without drawing and offscreen
// renders give no image.
#include "platform/gpu/gpu.hpp"

namespace kovra::gpu {

Result<std::unique_ptr<Device>> open_device(DeviceOptions) {
  return Error{"no renderer: the Windows build has no GPU renderer yet"};
}

bool vulkan_loader_available() {
  return false;
}

}  // namespace kovra::gpu

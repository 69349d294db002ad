// The editor window as the Vulkan layer draws into it: its X11 display and window.
#include <cstdint>

#include "kovra-gui-bridge/src/frame_backend.hpp"

namespace kovra::gui {

gpu::NativeWindow renderer_target(const window::NativeWindow& window) {
  return {reinterpret_cast<std::uintptr_t>(window.x11_display),
          static_cast<std::uintptr_t>(window.x11_window)};
}

}  // namespace kovra::gui

// The editor window as the Direct3D 12 layer draws into it: its HWND. The renderer for it is made
// and paints on the editor's render thread (render_thread, fed by the window handler's
// render-thread presenter), not on the window's thread as on Linux.
#include <cstdint>

#include "kovra-gui-bridge/src/frame_backend.hpp"

namespace kovra::gui {

gpu::NativeWindow renderer_target(const window::NativeWindow& window) {
  return {0, reinterpret_cast<std::uintptr_t>(window.win32_window)};
}

}  // namespace kovra::gui

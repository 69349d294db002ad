#include "kovra-gui-bridge/src/frame_presenter.hpp"

namespace kovra::gui {

// The editor's window shares the program's main thread and its message loop: presenting must
// not block it.
FrameDriver platform_frame_driver() {
  return FrameDriver::RenderThread;
}

}  // namespace kovra::gui

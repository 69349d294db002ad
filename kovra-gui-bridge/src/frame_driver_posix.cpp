#include "kovra-gui-bridge/src/frame_presenter.hpp"

namespace kovra::gui {

// The window's own thread paints: on X11 a present that waits holds up only the editor's
// window thread.
FrameDriver platform_frame_driver() {
  return FrameDriver::Direct;
}

}  // namespace kovra::gui

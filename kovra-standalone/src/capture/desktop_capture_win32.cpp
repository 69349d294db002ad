// Desktop audio on Windows is a WASAPI loopback stream on the output device (loopback_capture).
#include "kovra-standalone/src/capture/desktop_capture.hpp"
#include "kovra-standalone/src/capture/loopback_capture.hpp"

namespace kovra::standalone {

const CaptureLineOrder kPlatformCaptureLineOrder = CaptureLineOrder::DeviceFirst;

Result<DesktopCaptureStarted> start_desktop_capture(DesktopCaptureRequest request) {
  return start_loopback_capture(std::move(request));
}

}  // namespace kovra::standalone

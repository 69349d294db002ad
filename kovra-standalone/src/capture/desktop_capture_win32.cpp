// Desktop audio on Windows will come from a WASAPI loopback stream on the output endpoint; until
// then asking for it fails the way any capture source that cannot open does, so the worker
// reports it and leaves the output unlocked.
#include "kovra-standalone/src/capture/desktop_capture.hpp"

namespace kovra::standalone {

Result<DesktopCaptureStarted> start_desktop_capture(DesktopCaptureRequest /*request*/) {
  return Error{"desktop audio capture is not available on Windows"};
}

}  // namespace kovra::standalone

#include "kovra-standalone/src/capture/desktop_capture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace kovra::standalone {
namespace {

// Until loopback recording exists the request fails with a reason the user can read, and no
// recording thread is left behind to write into the ring.
TEST(WindowsDesktopCapture, SaysItIsNotAvailable) {
  DesktopCaptureRequest request;
  request.output_channels = 2;
  request.sample_rate = 48000.0;
  request.ring = std::make_shared<CaptureRing>(48000.0);
  const Result<DesktopCaptureStarted> started = start_desktop_capture(std::move(request));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "desktop audio capture is not available on Windows");
}

}  // namespace
}  // namespace kovra::standalone

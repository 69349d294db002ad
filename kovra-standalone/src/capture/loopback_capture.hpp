// Desktop audio by loopback, as the Windows build records it: an input stream opened on an
// output device, which the audio library turns into a recording of what that device plays
// (WASAPI's loopback capture of the render endpoint), in the device's shared-mode mix format and
// converted to the host's rate like any device input. Written against the audio library's
// interface, so it runs over WASAPI in the program and over the fake backend in tests.
//
// Without a wanted output device the capture records the default output device, and a watcher
// thread "kovra-standalone-loopback-default-watch" asks the capture worker, once, to reopen it
// when the default moves to another device. A lost endpoint is reported by the stream's error
// callback to the capture worker, with the capture's generation, which reopens it.
#pragma once

#include <chrono>
#include <string_view>

#include "kovra-standalone/src/capture/desktop_capture.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

inline constexpr std::string_view kLoopbackWatchThreadName =
    "kovra-standalone-loopback-default-watch";

// How often the watcher asks which output device is the default.
inline constexpr std::chrono::milliseconds kLoopbackWatchInterval{2000};

// Opens the loopback capture `request` asks for on `request.audio` (the system's backend when
// null). Errors: "no audio output device is available for desktop capture", "could not query
// the output mix format: " or "could not start WASAPI loopback capture: " and the library's text.
Result<DesktopCaptureStarted> start_loopback_capture(
    DesktopCaptureRequest request,
    std::chrono::milliseconds watch_interval = kLoopbackWatchInterval);

}  // namespace kovra::standalone

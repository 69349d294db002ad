// Desktop capture over PulseAudio (or pipewire-pulse): recording the monitor source of the
// server's default sink. One detached thread runs per capture, the reader
// "kovra-standalone-pulse-monitor": it owns a connection of its own, pushes each fragment of the
// record stream into the CaptureRing as it arrives, and hears on the same connection when the
// server's default sink changes, asking the capture worker, once, to reopen desktop capture
// there. It ends when the capture's stop flag is set, or reports when the server goes away.
#pragma once

#include <pulse/sample.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kovra-standalone/src/capture/desktop_capture.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

inline constexpr std::string_view kPulseClientName = "Quorvane Recorder";
inline constexpr std::string_view kPulseMonitorThreadName = "kovra-standalone-pulse-monitor";

// The record stream's format: 32-bit float at the output rate (saturated to 32 bits), with the
// output's channel count clamped to 1..16.
pa_sample_spec desktop_sample_spec(std::size_t output_channels, double sample_rate);

// The name of the default sink's monitor source. Blocking; every call opens and closes its own
// connection.
Result<std::string> query_default_monitor();

// start_desktop_capture (desktop_capture.hpp) opens the record stream on the default sink's
// monitor and starts the reader.

}  // namespace kovra::standalone

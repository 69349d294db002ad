// The live capture source the host feeds the plug-in's inputs from, and its text forms as the
// command line and the environment give them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kovra::standalone {

enum class CaptureSource : std::uint8_t {
  Off = 0,
  DeviceInput = 1,
  DesktopOutput = 2,
};

// "off"; "mic", "input" or "device-input"; "desktop" or "desktop-output"; surrounding white
// space and ASCII letter case do not matter. Nothing for any other text.
std::optional<CaptureSource> parse_capture_source(std::string_view text);

// "Off", "DeviceInput" or "DesktopOutput", as messages write a source.
std::string_view capture_source_name(CaptureSource source);

}  // namespace kovra::standalone

/*
 * Maps user text to a CaptureSource and a source back to its name. Parsing trims surrounding white
 * space and lowers ASCII letters first, so " Desktop " selects DesktopOutput.
 */
#include "kovra-standalone/src/base/capture_source.hpp"

#include <string>

#include "platform/text/unicode.hpp"

namespace kovra::standalone {

std::optional<CaptureSource> parse_capture_source(std::string_view text) {
  const std::string word = to_lower_ascii(trim_unicode_whitespace(text));
  if (word == "off") return CaptureSource::Off;
  if (word == "mic" || word == "input" || word == "device-input") return CaptureSource::DeviceInput;
  if (word == "desktop" || word == "desktop-output") return CaptureSource::DesktopOutput;
  return std::nullopt;
}

std::string_view capture_source_name(CaptureSource source) {
  switch (source) {
    case CaptureSource::Off:
      return "Off";
    case CaptureSource::DeviceInput:
      return "DeviceInput";
    case CaptureSource::DesktopOutput:
      return "DesktopOutput";
  }
  // Reached only by a value outside the three enumerators, such as one cast from a byte; it reads
  // as "Off".
  return "Off";
}

}  // namespace kovra::standalone

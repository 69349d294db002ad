/*
 * Copies the plug-in name and appends a suffix only for the two named capture sources; any other
 * source returns the bare name.
 */
#include "kovra-standalone/src/window/window_title.hpp"

namespace kovra::standalone {

std::string window_title(std::string_view plugin_name, CaptureSource source) {
  std::string title(plugin_name);
  if (source == CaptureSource::DeviceInput) title += " — Mic / Audio Input";
  if (source == CaptureSource::DesktopOutput) title += " — Desktop Audio";
  return title;
}

}  // namespace kovra::standalone
